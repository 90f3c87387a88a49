# Builds the web interface: `npm ci` when web/node_modules is missing or older than the lock
# file, then the production build into OUT_DIR. Run as a script: WEB_DIR, OUT_DIR, STAMP.
find_program(NPM npm REQUIRED)
set(installed ${WEB_DIR}/node_modules/.package-lock.json)
if(NOT EXISTS ${installed} OR ${WEB_DIR}/package-lock.json IS_NEWER_THAN ${installed})
  # Another build folder of the same checkout may be installing at the same time. The lock file
  # lies outside the checkout, which the build leaves clean. The guard is the process: CMake
  # 3.25 crashes on a FILE guard in script mode, and this script is its own process.
  string(MD5 checkout "${WEB_DIR}")
  set(lock /tmp/quenbar-npm-${checkout}.lock)
  file(LOCK ${lock} GUARD PROCESS TIMEOUT 600)
  if(NOT EXISTS ${installed} OR ${WEB_DIR}/package-lock.json IS_NEWER_THAN ${installed})
    execute_process(COMMAND ${NPM} ci --no-audit --no-fund WORKING_DIRECTORY ${WEB_DIR}
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "npm ci failed")
    endif()
  endif()
  file(LOCK ${lock} RELEASE)
endif()
execute_process(COMMAND ${NPM} run build -- --outDir ${OUT_DIR} --emptyOutDir
                WORKING_DIRECTORY ${WEB_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the web build failed")
endif()
file(TOUCH ${STAMP})
