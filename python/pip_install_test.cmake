# The README's install command, offline, in a scratch folder: a venv made
# with the interpreter's own venv module, and pip installing the package from
# a copy of the source tree (pip builds in the tree it is given, so the real
# one is left alone).  Then the installed package reports the library's
# version and works.
#
# cmake -DPYTHON=... -DSOURCE_DIR=... -DWORK_DIR=... -DVERSION=... -P pip_install_test.cmake

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${PYTHON} -c "import ensurepip, setuptools"
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 0)
  message("skipped: ${PYTHON} has no venv with pip, or no setuptools (python3-venv, python3-setuptools)")
  return()
endif()

file(REMOVE_RECURSE ${WORK_DIR})
set(tree ${WORK_DIR}/tree)
file(MAKE_DIRECTORY ${tree})
file(COPY ${SOURCE_DIR}/CMakeLists.txt ${SOURCE_DIR}/include ${SOURCE_DIR}/src DESTINATION ${tree})
file(COPY ${SOURCE_DIR}/python DESTINATION ${tree}
  PATTERN build EXCLUDE PATTERN *.egg-info EXCLUDE PATTERN __pycache__ EXCLUDE)

run(${PYTHON} -m venv --system-site-packages ${WORK_DIR}/venv)
set(venv_python ${WORK_DIR}/venv/bin/python)
run(${venv_python} -m pip install --no-build-isolation --no-index --no-cache-dir
  --disable-pip-version-check --quiet ${tree}/python)
run(${venv_python} -m pip show diacase)
if(NOT out MATCHES "\nVersion: ${VERSION}\n")
  message(FATAL_ERROR "pip show diacase does not give Version: ${VERSION}:\n${out}")
endif()
# Imported from the venv, not from the tree.
# (No semicolons in the code: CMake would split the argument at them.)
run(${venv_python} -c "import diacase, os
print(diacase.__file__)
assert diacase.__version__ == '${VERSION}', diacase.__version__
assert diacase.compare('\\u00e9', 'e') == 62
assert os.path.exists(os.path.join(os.path.dirname(diacase.__file__), 'py.typed'))"
  WORKING_DIRECTORY ${WORK_DIR})
if(NOT out MATCHES "/venv/lib/")
  message(FATAL_ERROR "diacase imported from ${out}, not from the venv")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
