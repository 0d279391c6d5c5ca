# `cmake --install` puts the library and its platform in lib/, everything a program includes in include/velmora, and
# the package Velmora (target Velmora::velmora) in lib/cmake/Velmora.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VELMORA_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Velmora)

# The library finds its platform beside it, wherever the two are installed.
set_target_properties(velmora PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS velmora velmora_declarations EXPORT VelmoraTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS velmora_platform LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

install(DIRECTORY include/velmora/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velmora)
# The build's sdk folder links the packaged declarations; the installed copy holds the files themselves.
file(GLOB_RECURSE sdk_headers RELATIVE ${VELMORA_SDK_DIR} ${VELMORA_SDK_DIR}/*.h)
foreach(header ${sdk_headers})
    file(REAL_PATH ${VELMORA_SDK_DIR}/${header} file)
    cmake_path(GET header PARENT_PATH folder)
    cmake_path(GET header FILENAME name)
    install(FILES ${file} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velmora/${folder} RENAME ${name})
endforeach()

install(EXPORT VelmoraTargets NAMESPACE Velmora:: DESTINATION ${VELMORA_PACKAGE_DIR})
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/VelmoraConfig.cmake
     CONTENT "include(\${CMAKE_CURRENT_LIST_DIR}/VelmoraTargets.cmake)\n" @ONLY)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VelmoraConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VelmoraConfig.cmake ${PROJECT_BINARY_DIR}/VelmoraConfigVersion.cmake
        DESTINATION ${VELMORA_PACKAGE_DIR})
