# Fails when a source of app/ includes a header of a layer it must not reach
# (docs/ARCHITECTURE.md): rules/ only Qt Core, platform/ only rules/, and so
# on up to gui/, the only folder that reaches everything. Run as
#   cmake -DAPP=<the app folder> -P check_layers.cmake
set(violations "")

# Every #include of the sources directly in `folder` that starts with one of
# the prefixes that follow.
function(forbid folder)
    file(GLOB sources ${APP}/${folder}/*.h ${APP}/${folder}/*.cpp)
    foreach(source ${sources})
        file(STRINGS ${source} includes REGEX "^#[ \t]*include")
        foreach(line ${includes})
            foreach(prefix ${ARGN})
                if(line MATCHES "^#[ \t]*include[ \t]*[<\"]${prefix}")
                    file(RELATIVE_PATH name ${APP} ${source})
                    list(APPEND violations "app/${name}: ${line}")
                endif()
            endforeach()
        endforeach()
    endforeach()
    set(violations "${violations}" PARENT_SCOPE)
endfunction()

set(qt_beyond_core QtNetwork QNetwork QSsl QTcp QUdp QHostAddress QLocalSocket QLocalServer
    QtDBus QDBus QtGui QtWidgets)
forbid(rules platform/ core/ gui/ cli/ ${qt_beyond_core})
forbid(platform platform/qt/ core/ gui/ cli/)
forbid(platform/qt core/ gui/ cli/)
forbid(core gui/ cli/)
forbid(cli gui/)

if(violations)
    list(JOIN violations "\n" text)
    message(FATAL_ERROR "includes across the layers:\n${text}")
endif()
