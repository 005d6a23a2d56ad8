/* kernel_choice_probe.c -- prints the name of the kernel that libdiacase.so
 * chose at its first call, for kernel_choice_check.cmake.  The library
 * exports no way to ask (the choice is internal), so the probe is given, as
 * a hexadecimal number, the address of the library's record of the choice
 * in its symbol table (a pointer to the kernel, whose first member is its
 * name), and reads it at that address plus where the library was loaded. */
#define _GNU_SOURCE
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "diacase.h"

/* dl_iterate_phdr's callback: stores the load address of libdiacase.so. */
static int find_library(struct dl_phdr_info *info, size_t size, void *data) {
  const char *slash = strrchr(info->dlpi_name, '/');
  const char *base = slash != NULL ? slash + 1 : info->dlpi_name;
  (void)size;
  if (strncmp(base, "libdiacase.so", strlen("libdiacase.so")) != 0) return 0;
  *(ElfW(Addr) *)data = info->dlpi_addr;
  return 1;
}

int main(int argc, char **argv) {
  char a[256];
  char b[256];
  ElfW(Addr) load = 0;
  const char *const *kernel = NULL;
  char *end = NULL;
  unsigned long long offset = 0;
  if (argc != 2) {
    (void)fprintf(stderr, "usage: kernel_choice_probe HEX-ADDRESS\n");
    return 2;
  }
  offset = strtoull(argv[1], &end, 16);
  if (*end != '\0') return 2;
  /* Longer than any short path, so that the comparison asks for the kernel
   * and the first call makes the choice. */
  memset(a, 'a', sizeof a);
  memset(b, 'A', sizeof b);
  if (memdiacasecmp(a, b, sizeof a) != 0) return 2;
  if (dl_iterate_phdr(find_library, &load) != 1) {
    (void)fprintf(stderr, "libdiacase.so is not loaded\n");
    return 2;
  }
  kernel = *(const char *const *const *)(load + (ElfW(Addr))offset);
  (void)puts(kernel[0]);
  return 0;
}
