# The .cpp files below the given folders, which need not exist.
function(velmora_sources out)
    list(TRANSFORM ARGN APPEND /*.cpp OUTPUT_VARIABLE patterns)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${patterns})
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

# One layer of libvelmora.so, as an archive that the layer's tests can link without the layers above it.
function(velmora_layer name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FOLDERS;USES")
    velmora_sources(sources ${arg_FOLDERS})
    if(NOT sources)
        add_library(velmora_${name} INTERFACE)
        target_link_libraries(velmora_${name} INTERFACE velmora_settings)
        return()
    endif()
    add_library(velmora_${name} STATIC ${sources})
    list(TRANSFORM arg_USES PREPEND velmora_)
    target_link_libraries(velmora_${name} PUBLIC velmora_settings ${arg_USES})
    set_target_properties(velmora_${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    set_property(GLOBAL APPEND PROPERTY VELMORA_LAYERS velmora_${name})
endfunction()

# The test program <name>_tests, from the sources of the current folder, linked with the libraries that follow the name.
# A test is stopped after TIMEOUT seconds, 120 unless given.
function(velmora_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT" "")
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 120)
    endif()
    velmora_sources(sources .)
    if(NOT sources)
        return()
    endif()
    add_executable(${name}_tests ${sources})
    target_link_libraries(${name}_tests PRIVATE velmora_test_support ${arg_UNPARSED_ARGUMENTS})
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         TEST_PREFIX ${name}. PROPERTIES TIMEOUT ${arg_TIMEOUT})
endfunction()

# The benchmark program <name>_bench, from the sources of the current folder.
function(velmora_benchmark name)
    velmora_sources(sources .)
    add_executable(${name}_bench ${sources})
    target_link_libraries(${name}_bench PRIVATE velmora_bench_support ${ARGN})
endfunction()

# Adds every folder below the current one that has a CMakeLists.txt.
function(velmora_add_subfolders)
    file(GLOB_RECURSE lists CONFIGURE_DEPENDS */CMakeLists.txt)
    list(REMOVE_ITEM lists ${CMAKE_CURRENT_LIST_FILE})
    foreach(list ${lists})
        cmake_path(GET list PARENT_PATH folder)
        add_subdirectory(${folder})
    endforeach()
endfunction()
