// _diacase.cpp -- the CPython extension module diacase._diacase: diacase's
// comparison, folding, sort keys, hashes and conversions for str (UTF-8 in
// Mac OS Roman order) and bytes-like objects (Mac OS Roman bytes), and the
// Key type.  The package diacase re-exports everything defined here.
//
// Text reaches the library as a pointer and a length: a str as its UTF-8
// form (PyUnicode_AsUTF8AndSize, which CPython caches in the str object, so
// ASCII text costs nothing and other text is encoded once), a bytes-like
// object through the buffer protocol.  A str that holds lone surrogates
// U+DC80..U+DCFF, as os.fsdecode() and open(..., errors="surrogateescape")
// make of undecodable bytes, is taken as those bytes ("surrogateescape"), so
// such a name sorts as diacase-sort --utf8 sorts its raw bytes; any other
// lone surrogate raises UnicodeEncodeError.
//
// Each call into the library sits in one small helper below (the "library
// calls" section), in the caller-buffer form dst, cap, src, n -> the full
// length, so that the module can move to the C functions of that form with
// one change per helper.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "diacase.h"
#include "diacase.hpp"

// The library's version, which the build passes from the top CMakeLists.txt.
#ifndef DIACASE_VERSION
#error "build with -DDIACASE_VERSION=\"x.y.z\""
#endif

// CPython's interface is variadic (PyErr_Format, Py_BuildValue, ...), and
// its method tables, module definition and static type are mutable objects
// that the interpreter writes.
// NOLINTBEGIN(cppcoreguidelines-pro-type-vararg,cppcoreguidelines-avoid-non-const-global-variables)

namespace {

// ---------------------------------------------------------------------------
// Library calls

// UTF-8 text: diacase::utf8::compare's exact three-way result.
int LibUtf8Compare(const char* a, std::size_t na, const char* b, std::size_t nb) {
  return diacase::utf8::compare(std::string_view(a, na), std::string_view(b, nb));
}

// Mac OS Roman bytes: diacase::compare's exact three-way result.
int LibCompare(const char* a, std::size_t na, const char* b, std::size_t nb) {
  return diacase::compare(std::string_view(a, na), std::string_view(b, nb));
}

bool LibUtf8Equal(const char* a, std::size_t na, const char* b, std::size_t nb) {
  return diacase::utf8::equal(std::string_view(a, na), std::string_view(b, nb));
}

bool LibEqual(const char* a, std::size_t na, const char* b, std::size_t nb) {
  return diacase::equal(std::string_view(a, na), std::string_view(b, nb));
}

// The library's seeded hashes: equal texts hash alike under every seed.
std::uint64_t LibUtf8Hash(const char* s, std::size_t n, std::uint64_t seed) {
  return diacase_utf8_hash(s, n, seed);
}

std::uint64_t LibHash(const char* s, std::size_t n, std::uint64_t seed) {
  return diacase_hash(s, n, seed);
}

std::size_t LibUtf8Upper(char* dst, std::size_t cap, const char* src, std::size_t n) {
  return diacase_utf8_upper(dst, cap, src, n);
}

std::size_t LibUtf8Lower(char* dst, std::size_t cap, const char* src, std::size_t n) {
  return diacase_utf8_lower(dst, cap, src, n);
}

std::size_t LibUtf8SortKey(char* dst, std::size_t cap, const char* src, std::size_t n) {
  return diacase_utf8_sort_key(dst, cap, src, n);
}

// Mac OS Roman bytes folded byte by byte: the result has n bytes (cap >= n).
std::size_t LibUpper(char* dst, std::size_t cap, const char* src, std::size_t n) {
  if (cap >= n) diacase_upper(dst, src, n);
  return n;
}

std::size_t LibLower(char* dst, std::size_t cap, const char* src, std::size_t n) {
  if (cap >= n) diacase_lower(dst, src, n);
  return n;
}

std::size_t LibMacRomanToUtf8(char* dst, std::size_t cap, const char* src, std::size_t n) {
  return diacase_mac_roman_to_utf8(dst, cap, src, n);
}

// Returns SIZE_MAX, with the offset of the unit in *error_offset, when a unit
// has no Mac OS Roman byte.
std::size_t LibUtf8ToMacRoman(char* dst, std::size_t cap, const char* src, std::size_t n,
                              std::size_t* error_offset) {
  return diacase_utf8_to_mac_roman(dst, cap, src, n, error_offset);
}

// ---------------------------------------------------------------------------
// Arguments

// One argument as the library sees it: UTF-8 text (from a str) or Mac OS
// Roman bytes (from a bytes-like object), with whatever keeps it alive.
class Text {
 public:
  Text() = default;
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  Text(Text&&) = delete;
  Text& operator=(Text&&) = delete;
  ~Text() {
    if (has_view_) PyBuffer_Release(&view_);
    Py_XDECREF(escaped_);
  }

  // Takes `o`; returns false with an exception set when it is neither str
  // nor bytes-like, or a str with a surrogate that no byte stands for.
  bool Take(PyObject* o, const char* func) {
    if (PyUnicode_Check(o)) {
      is_str_ = true;
      Py_ssize_t size = 0;
      data_ = PyUnicode_AsUTF8AndSize(o, &size);
      if (data_ == nullptr) {
        if (PyErr_ExceptionMatches(PyExc_UnicodeEncodeError) == 0) return false;
        PyErr_Clear();
        escaped_ = PyUnicode_AsEncodedString(o, "utf-8", "surrogateescape");
        if (escaped_ == nullptr) return false;
        data_ = PyBytes_AS_STRING(escaped_);
        size = PyBytes_GET_SIZE(escaped_);
      }
      size_ = static_cast<std::size_t>(size);
      return true;
    }
    if (PyBytes_Check(o)) {
      data_ = PyBytes_AS_STRING(o);
      size_ = static_cast<std::size_t>(PyBytes_GET_SIZE(o));
      return true;
    }
    if (PyObject_CheckBuffer(o) != 0) {
      if (PyObject_GetBuffer(o, &view_, PyBUF_SIMPLE) != 0) return false;
      has_view_ = true;
      data_ = static_cast<const char*>(view_.buf);
      size_ = static_cast<std::size_t>(view_.len);
      return true;
    }
    PyErr_Format(PyExc_TypeError, "%s() argument must be str or a bytes-like object, not '%.200s'",
                 func, Py_TYPE(o)->tp_name);
    return false;
  }

  [[nodiscard]] bool is_str() const { return is_str_; }
  [[nodiscard]] const char* data() const { return data_; }
  [[nodiscard]] std::size_t size() const { return size_; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  bool is_str_ = false;
  bool has_view_ = false;
  Py_buffer view_{};
  PyObject* escaped_ = nullptr;
};

bool CheckArgs(const char* func, Py_ssize_t nargs, Py_ssize_t want) {
  if (nargs == want) return true;
  PyErr_Format(PyExc_TypeError, "%s() takes exactly %zd argument%s (%zd given)", func, want,
               want == 1 ? "" : "s", nargs);
  return false;
}

// Takes two arguments of the same kind: both str, or both bytes-like.
bool TakePair(PyObject* const* args, Py_ssize_t nargs, const char* func, Text* a, Text* b) {
  if (!CheckArgs(func, nargs, 2) || !a->Take(args[0], func) || !b->Take(args[1], func)) {
    return false;
  }
  if (a->is_str() != b->is_str()) {
    PyErr_Format(PyExc_TypeError,
                 "%s() cannot mix str and bytes-like arguments (got '%.200s' and '%.200s'): "
                 "decode the bytes with from_mac_roman() or encode the str with to_mac_roman()",
                 func, Py_TYPE(args[0])->tp_name, Py_TYPE(args[1])->tp_name);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Building results

// Calls fill(dst, cap) -> full length into a stack buffer and, when that is
// too short, again into a bytes object of the full length; returns the
// bytes, or a str decoded from them when `as_str`.
template <typename Fill>
PyObject* Build(Fill fill, bool as_str) {
  char stack[512];
  const std::size_t need = fill(stack, sizeof stack);
  if (need <= sizeof stack) {
    return as_str ? PyUnicode_DecodeUTF8(stack, static_cast<Py_ssize_t>(need), "surrogateescape")
                  : PyBytes_FromStringAndSize(stack, static_cast<Py_ssize_t>(need));
  }
  if (need > static_cast<std::size_t>(PY_SSIZE_T_MAX)) return PyErr_NoMemory();
  PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(need));
  if (bytes == nullptr) return nullptr;
  fill(PyBytes_AS_STRING(bytes), need);
  if (!as_str) return bytes;
  PyObject* str = PyUnicode_DecodeUTF8(PyBytes_AS_STRING(bytes), static_cast<Py_ssize_t>(need),
                                       "surrogateescape");
  Py_DECREF(bytes);
  return str;
}

// The folded copy of `o`, of its own kind: str for str, bytearray for
// bytearray, bytes for every other bytes-like object.
PyObject* Fold(PyObject* o, const char* func, bool up) {
  Text t;
  if (!t.Take(o, func)) return nullptr;
  const char* src = t.data();
  const std::size_t n = t.size();
  if (t.is_str()) {
    return Build(
        [&](char* dst, std::size_t cap) {
          return up ? LibUtf8Upper(dst, cap, src, n) : LibUtf8Lower(dst, cap, src, n);
        },
        true);
  }
  PyObject* out = PyByteArray_Check(o) ? PyByteArray_FromStringAndSize(nullptr, 0)
                                       : PyBytes_FromStringAndSize(nullptr, 0);
  if (out == nullptr) return nullptr;
  if (n == 0) return out;
  const auto size = static_cast<Py_ssize_t>(n);
  char* dst = nullptr;
  if (PyByteArray_Check(out)) {
    if (PyByteArray_Resize(out, size) != 0) {
      Py_DECREF(out);
      return nullptr;
    }
    dst = PyByteArray_AS_STRING(out);
  } else {
    Py_DECREF(out);
    out = PyBytes_FromStringAndSize(nullptr, size);
    if (out == nullptr) return nullptr;
    dst = PyBytes_AS_STRING(out);
  }
  if (up) {
    LibUpper(dst, n, src, n);
  } else {
    LibLower(dst, n, src, n);
  }
  return out;
}

PyObject* SortKeyOf(const Text& t) {
  const char* src = t.data();
  const std::size_t n = t.size();
  if (t.is_str()) {
    return Build([&](char* dst, std::size_t cap) { return LibUtf8SortKey(dst, cap, src, n); },
                 false);
  }
  // The sort key of Mac OS Roman bytes is their capitals.
  PyObject* out = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(n));
  if (out != nullptr) LibUpper(PyBytes_AS_STRING(out), n, src, n);
  return out;
}

std::uint64_t HashOf(const char* p, std::size_t n, bool is_str, std::uint64_t seed) {
  return is_str ? LibUtf8Hash(p, n, seed) : LibHash(p, n, seed);
}

// ---------------------------------------------------------------------------
// Module functions

PyDoc_STRVAR(compare_doc,
             "compare($module, a, b, /)\n--\n\n"
             "Compare a and b without regard to case; return a negative number, 0 or a\n"
             "positive number as a sorts before, equal to or after b.\n\n"
             "Both must be str (UTF-8 text in Mac OS Roman order) or both bytes-like\n"
             "(Mac OS Roman bytes). The result is the library's exact one: where the first\n"
             "differing characters are both Mac OS Roman, the difference of their folded\n"
             "bytes (compare('\\u00e9', 'e') == 62); otherwise -1 or 1.\n\n"
             "Raises TypeError when str and bytes are mixed.");

PyObject* Compare(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs) {
  Text a;
  Text b;
  if (!TakePair(args, nargs, "compare", &a, &b)) return nullptr;
  const int r = a.is_str() ? LibUtf8Compare(a.data(), a.size(), b.data(), b.size())
                           : LibCompare(a.data(), a.size(), b.data(), b.size());
  return PyLong_FromLong(r);
}

PyDoc_STRVAR(equal_doc,
             "equal($module, a, b, /)\n--\n\n"
             "Return True when a and b are equal without regard to case\n"
             "(compare(a, b) == 0): equal('Zo\\u00e9', 'ZOE\\u0301') is True,\n"
             "equal('\\u00e9', 'e') is False. Both str, or both bytes-like.");

PyObject* Equal(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs) {
  Text a;
  Text b;
  if (!TakePair(args, nargs, "equal", &a, &b)) return nullptr;
  const bool r = a.is_str() ? LibUtf8Equal(a.data(), a.size(), b.data(), b.size())
                            : LibEqual(a.data(), a.size(), b.data(), b.size());
  return PyBool_FromLong(r ? 1 : 0);
}

PyDoc_STRVAR(upper_doc,
             "upper($module, s, /)\n--\n\n"
             "Return s with every letter that has a capital in Mac OS Roman folded to it,\n"
             "as the same type (bytes for a memoryview). For str, decomposed letters stay\n"
             "decomposed ('e\\u0301' -> 'E\\u0301') and characters outside Mac OS Roman\n"
             "are left as they are.");

PyObject* Upper(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs) {
  if (!CheckArgs("upper", nargs, 1)) return nullptr;
  return Fold(args[0], "upper", true);
}

PyDoc_STRVAR(lower_doc,
             "lower($module, s, /)\n--\n\n"
             "Return s with every letter that has a small form in Mac OS Roman folded to\n"
             "it, as the same type (bytes for a memoryview); see upper().");

PyObject* Lower(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs) {
  if (!CheckArgs("lower", nargs, 1)) return nullptr;
  return Fold(args[0], "lower", false);
}

PyDoc_STRVAR(sort_key_doc,
             "sort_key($module, s, /)\n--\n\n"
             "Return a bytes key whose plain byte order is diacase's order of s, equal\n"
             "exactly for equal texts: sorted(names, key=diacase.sort_key), or a column\n"
             "for a database or an engine that sorts bytes.\n\n"
             "For Mac OS Roman bytes the key is upper(s).");

PyObject* SortKey(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs) {
  if (!CheckArgs("sort_key", nargs, 1)) return nullptr;
  Text t;
  if (!t.Take(args[0], "sort_key")) return nullptr;
  return SortKeyOf(t);
}

PyDoc_STRVAR(hash_doc,
             "hash($module, s, /, seed=0)\n--\n\n"
             "Return a 64-bit hash (0 <= h < 2**64) of s that is the same for texts that\n"
             "are equal(); a different seed gives an independent hash. Fast and well\n"
             "spread, for hash tables and partitioning; not meant to resist inputs chosen\n"
             "to collide. Values may change with the library's major version.");

PyObject* Hash(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* text = nullptr;
  PyObject* seed_obj = nullptr;
  const Py_ssize_t nkw = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  if (nargs < 1 || nargs > 2) {
    PyErr_Format(PyExc_TypeError, "hash() takes 1 or 2 arguments (%zd given)", nargs + nkw);
    return nullptr;
  }
  text = args[0];
  if (nargs == 2) seed_obj = args[1];
  for (Py_ssize_t i = 0; i < nkw; ++i) {
    PyObject* name = PyTuple_GET_ITEM(kwnames, i);
    if (PyUnicode_CompareWithASCIIString(name, "seed") != 0 || seed_obj != nullptr) {
      PyErr_Format(PyExc_TypeError, "hash() got an unexpected keyword argument '%U'", name);
      return nullptr;
    }
    seed_obj = args[nargs + i];
  }
  std::uint64_t seed = 0;
  if (seed_obj != nullptr) {
    if (!PyLong_Check(seed_obj)) {
      PyErr_Format(PyExc_TypeError, "hash() seed must be an int, not '%.200s'",
                   Py_TYPE(seed_obj)->tp_name);
      return nullptr;
    }
    seed = PyLong_AsUnsignedLongLong(seed_obj);
    if (seed == static_cast<std::uint64_t>(-1) && PyErr_Occurred() != nullptr) {
      PyErr_SetString(PyExc_ValueError, "hash() seed must be in 0 <= seed < 2**64");
      return nullptr;
    }
  }
  Text t;
  if (!t.Take(text, "hash")) return nullptr;
  return PyLong_FromUnsignedLongLong(HashOf(t.data(), t.size(), t.is_str(), seed));
}

PyDoc_STRVAR(to_mac_roman_doc,
             "to_mac_roman($module, text, /)\n--\n\n"
             "Return str text as Mac OS Roman bytes: each character of the set, composed\n"
             "or decomposed ('\\u00e9' and 'e\\u0301' both give b'\\x8e'), becomes its\n"
             "byte. Raises UnicodeEncodeError, whose start is the position of the first\n"
             "character that has no Mac OS Roman byte, when there is one.");

PyObject* ToMacRoman(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs) {
  if (!CheckArgs("to_mac_roman", nargs, 1)) return nullptr;
  PyObject* o = args[0];
  if (!PyUnicode_Check(o)) {
    PyErr_Format(PyExc_TypeError, "to_mac_roman() argument must be str, not '%.200s'",
                 Py_TYPE(o)->tp_name);
    return nullptr;
  }
  Text t;
  if (!t.Take(o, "to_mac_roman")) return nullptr;
  const char* src = t.data();
  const std::size_t n = t.size();
  std::size_t stop = 0;
  // Mac OS Roman never needs more bytes than the UTF-8 form.
  PyObject* out = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(n));
  if (out == nullptr) return nullptr;
  const std::size_t len = LibUtf8ToMacRoman(PyBytes_AS_STRING(out), n, src, n, &stop);
  if (len != SIZE_MAX) {
    if (_PyBytes_Resize(&out, static_cast<Py_ssize_t>(len)) != 0) return nullptr;
    return out;
  }
  Py_DECREF(out);
  // The characters before the unit that stopped: the bytes that begin one.
  // Every unit before it converted, so they are all well-formed UTF-8.
  Py_ssize_t position = 0;
  for (std::size_t i = 0; i < stop; ++i) {
    if ((static_cast<unsigned char>(src[i]) & 0xC0U) != 0x80U) ++position;
  }
  const Py_UCS4 c = PyUnicode_ReadChar(o, position);
  const char* reason = (c >= 0xDC80 && c <= 0xDCFF) ? "an undecodable byte has no Mac OS Roman form"
                                                    : "character has no Mac OS Roman byte";
  PyObject* exc = PyObject_CallFunction(PyExc_UnicodeEncodeError, "sOnns", "mac_roman", o, position,
                                        position + 1, reason);
  if (exc != nullptr) {
    PyErr_SetObject(PyExc_UnicodeEncodeError, exc);
    Py_DECREF(exc);
  }
  return nullptr;
}

PyDoc_STRVAR(from_mac_roman_doc,
             "from_mac_roman($module, data, /)\n--\n\n"
             "Return the bytes-like data read as Mac OS Roman by Apple's table (0xC6 is\n"
             "'\\u2206', 0xF0 '\\uf8ff'). Every byte has a character, so this never fails.");

PyObject* FromMacRoman(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs) {
  if (!CheckArgs("from_mac_roman", nargs, 1)) return nullptr;
  PyObject* o = args[0];
  if (PyUnicode_Check(o)) {
    PyErr_SetString(PyExc_TypeError, "from_mac_roman() argument must be bytes-like, not 'str'");
    return nullptr;
  }
  Text t;
  if (!t.Take(o, "from_mac_roman")) return nullptr;
  const char* src = t.data();
  const std::size_t n = t.size();
  return Build([&](char* dst, std::size_t cap) { return LibMacRomanToUtf8(dst, cap, src, n); },
               true);
}

// ---------------------------------------------------------------------------
// Key

struct KeyObject {
  PyObject_HEAD PyObject*
      text;          // the str or bytes given (a bytes copy of other bytes-like objects)
  PyObject* holder;  // a str's surrogate-escaped UTF-8 as bytes, else NULL
  const char* data;  // what the library compares: UTF-8 or Mac OS Roman bytes
  Py_ssize_t size;
  Py_hash_t hash;  // -1 until first asked for
  bool is_str;
};

// Its slots are filled in by PyInit__diacase(); the rest stay zero, as
// CPython's own static types leave them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
PyTypeObject KeyType = {
    PyVarObject_HEAD_INIT(nullptr, 0) "diacase.Key",  // tp_name
    sizeof(KeyObject),                                // tp_basicsize
    0,                                                // tp_itemsize
};
#pragma GCC diagnostic pop

PyObject* NewKey(PyTypeObject* type, PyObject* o) {
  PyObject* text = nullptr;
  PyObject* holder = nullptr;
  const char* data = nullptr;
  Py_ssize_t size = 0;
  const bool is_str = PyUnicode_Check(o);
  if (is_str) {
    data = PyUnicode_AsUTF8AndSize(o, &size);
    if (data == nullptr) {
      if (PyErr_ExceptionMatches(PyExc_UnicodeEncodeError) == 0) return nullptr;
      PyErr_Clear();
      holder = PyUnicode_AsEncodedString(o, "utf-8", "surrogateescape");
      if (holder == nullptr) return nullptr;
      data = PyBytes_AS_STRING(holder);
      size = PyBytes_GET_SIZE(holder);
    }
    Py_INCREF(o);
    text = o;
  } else if (PyBytes_CheckExact(o)) {
    Py_INCREF(o);
    text = o;
  } else if (PyObject_CheckBuffer(o) != 0) {
    text = PyBytes_FromObject(o);  // an immutable copy of bytearray, memoryview, ...
    if (text == nullptr) return nullptr;
  } else {
    PyErr_Format(PyExc_TypeError, "Key() argument must be str or a bytes-like object, not '%.200s'",
                 Py_TYPE(o)->tp_name);
    return nullptr;
  }
  if (!is_str) {
    data = PyBytes_AS_STRING(text);
    size = PyBytes_GET_SIZE(text);
  }
  auto* self = PyObject_New(KeyObject, type);
  if (self == nullptr) {
    Py_DECREF(text);
    Py_XDECREF(holder);
    return nullptr;
  }
  self->text = text;
  self->holder = holder;
  self->data = data;
  self->size = size;
  self->hash = -1;
  self->is_str = is_str;
  return reinterpret_cast<PyObject*>(self);
}

PyObject* KeyVectorcall(PyObject* type, PyObject* const* args, std::size_t nargsf,
                        PyObject* kwnames) {
  const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
  if (kwnames != nullptr && PyTuple_GET_SIZE(kwnames) != 0) {
    PyErr_SetString(PyExc_TypeError, "Key() takes no keyword arguments");
    return nullptr;
  }
  if (!CheckArgs("Key", nargs, 1)) return nullptr;
  return NewKey(reinterpret_cast<PyTypeObject*>(type), args[0]);
}

PyObject* KeyNew(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  if (kwargs != nullptr && PyDict_GET_SIZE(kwargs) != 0) {
    PyErr_SetString(PyExc_TypeError, "Key() takes no keyword arguments");
    return nullptr;
  }
  if (!CheckArgs("Key", PyTuple_GET_SIZE(args), 1)) return nullptr;
  return NewKey(type, PyTuple_GET_ITEM(args, 0));
}

void KeyDealloc(PyObject* o) {
  auto* self = reinterpret_cast<KeyObject*>(o);
  Py_XDECREF(self->text);
  Py_XDECREF(self->holder);
  PyObject_Free(o);
}

Py_hash_t KeyHash(PyObject* o) {
  auto* self = reinterpret_cast<KeyObject*>(o);
  if (self->hash == -1) {
    auto h = static_cast<Py_hash_t>(
        HashOf(self->data, static_cast<std::size_t>(self->size), self->is_str, 0));
    self->hash = h == -1 ? -2 : h;
  }
  return self->hash;
}

PyObject* KeyRichCompare(PyObject* a, PyObject* b, int op) {
  if (Py_TYPE(a) != &KeyType || Py_TYPE(b) != &KeyType) Py_RETURN_NOTIMPLEMENTED;
  auto* x = reinterpret_cast<KeyObject*>(a);
  auto* y = reinterpret_cast<KeyObject*>(b);
  if (x->is_str != y->is_str) {
    if (op == Py_EQ) Py_RETURN_FALSE;
    if (op == Py_NE) Py_RETURN_TRUE;
    PyErr_SetString(PyExc_TypeError, "cannot order a Key of str against a Key of bytes");
    return nullptr;
  }
  const auto nx = static_cast<std::size_t>(x->size);
  const auto ny = static_cast<std::size_t>(y->size);
  if (op == Py_EQ || op == Py_NE) {
    // Equal keys hash alike, so differing cached hashes settle it at once.
    bool eq = false;
    if (x->hash != -1 && y->hash != -1 && x->hash != y->hash) {
      eq = false;
    } else {
      eq = x->is_str ? LibUtf8Equal(x->data, nx, y->data, ny) : LibEqual(x->data, nx, y->data, ny);
    }
    return PyBool_FromLong((eq == (op == Py_EQ)) ? 1 : 0);
  }
  const int c =
      x->is_str ? LibUtf8Compare(x->data, nx, y->data, ny) : LibCompare(x->data, nx, y->data, ny);
  Py_RETURN_RICHCOMPARE(c, 0, op);
}

PyObject* KeyRepr(PyObject* o) {
  return PyUnicode_FromFormat("diacase.Key(%R)", reinterpret_cast<KeyObject*>(o)->text);
}

PyObject* KeyReduce(PyObject* o, PyObject* /*unused*/) {
  return Py_BuildValue("(O(O))", reinterpret_cast<PyObject*>(Py_TYPE(o)),
                       reinterpret_cast<KeyObject*>(o)->text);
}

PyObject* KeySortKey(PyObject* o, PyObject* /*unused*/) {
  auto* self = reinterpret_cast<KeyObject*>(o);
  Text t;
  if (!t.Take(self->text, "sort_key")) return nullptr;
  return SortKeyOf(t);
}

PyObject* KeyGetText(PyObject* o, void* /*closure*/) {
  PyObject* text = reinterpret_cast<KeyObject*>(o)->text;
  Py_INCREF(text);
  return text;
}

PyMethodDef kKeyMethods[] = {
    {"__reduce__", KeyReduce, METH_NOARGS, PyDoc_STR("Pickle as Key(text).")},
    {"sort_key", KeySortKey, METH_NOARGS,
     PyDoc_STR("sort_key($self, /)\n--\n\nReturn diacase.sort_key(self.text), as bytes.")},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kKeyGetSet[] = {
    {"text", KeyGetText, nullptr,
     PyDoc_STR("The text the key was made from: the str or bytes given (bytes for other\n"
               "bytes-like objects)."),
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyDoc_STRVAR(key_doc,
             "Key(text, /)\n--\n\n"
             "An immutable wrapper of a str or bytes-like text whose ==, <, <=, >, >= and\n"
             "hash() follow diacase: Key('Zo\\u00e9') == Key('ZOE\\u0301'), and both are\n"
             "the same dict key or set member.\n\n"
             "    rows = {diacase.Key(name): row for name, row in pairs}\n"
             "    rows[diacase.Key('zo\\u00e9')]   # found by any case variant\n"
             "    sorted(names, key=diacase.Key)   # diacase's order\n\n"
             ".text gives the original back. Keys pickle as Key(text). A Key of str is\n"
             "never equal to a Key of bytes, and ordering the two raises TypeError.");

PyMethodDef kModuleMethods[] = {
    {"compare", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Compare)), METH_FASTCALL,
     compare_doc},
    {"equal", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Equal)), METH_FASTCALL,
     equal_doc},
    {"upper", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Upper)), METH_FASTCALL,
     upper_doc},
    {"lower", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Lower)), METH_FASTCALL,
     lower_doc},
    {"sort_key", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(SortKey)),
     METH_FASTCALL, sort_key_doc},
    {"hash", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Hash)),
     METH_FASTCALL | METH_KEYWORDS, hash_doc},
    {"to_mac_roman", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(ToMacRoman)),
     METH_FASTCALL, to_mac_roman_doc},
    {"from_mac_roman", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(FromMacRoman)),
     METH_FASTCALL, from_mac_roman_doc},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "diacase._diacase",
    PyDoc_STR("The C extension behind the diacase package; import diacase instead."),
    -1,
    kModuleMethods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// The module's entry point, named as CPython looks for it.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
PyMODINIT_FUNC PyInit__diacase() {
  KeyType.tp_dealloc = KeyDealloc;
  KeyType.tp_repr = KeyRepr;
  KeyType.tp_hash = KeyHash;
  KeyType.tp_flags = Py_TPFLAGS_DEFAULT;
  KeyType.tp_doc = key_doc;
  KeyType.tp_richcompare = KeyRichCompare;
  KeyType.tp_methods = kKeyMethods;
  KeyType.tp_getset = kKeyGetSet;
  KeyType.tp_new = KeyNew;
  KeyType.tp_vectorcall = KeyVectorcall;
  if (PyType_Ready(&KeyType) != 0) return nullptr;
  PyObject* m = PyModule_Create(&kModule);
  if (m == nullptr) return nullptr;
  if (PyModule_AddStringConstant(m, "__version__", DIACASE_VERSION) != 0) {
    Py_DECREF(m);
    return nullptr;
  }
  Py_INCREF(&KeyType);
  if (PyModule_AddObject(m, "Key", reinterpret_cast<PyObject*>(&KeyType)) != 0) {
    Py_DECREF(&KeyType);
    Py_DECREF(m);
    return nullptr;
  }
  return m;
}
// NOLINTEND(cppcoreguidelines-pro-type-vararg,cppcoreguidelines-avoid-non-const-global-variables)
