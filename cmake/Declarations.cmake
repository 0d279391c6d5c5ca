# Gathers the Direct3D and DXGI declarations of the system's packages into one include folder of the build tree.
# Only these files are taken: their neighbours describe a Windows base that is not ours (see windows.h).
find_path(DIRECTX_HEADERS_DIR directx/d3d12.h REQUIRED)
find_path(MINGW_HEADERS_DIR d3d11_4.h PATHS /usr/share/mingw-w64/include REQUIRED)

set(VELMORA_SDK_DIR ${PROJECT_BINARY_DIR}/sdk)
file(MAKE_DIRECTORY ${VELMORA_SDK_DIR}/packaged)

function(velmora_link_headers from to)
    foreach(header ${ARGN})
        file(CREATE_LINK ${from}/${header} ${to}/${header} SYMBOLIC)
    endforeach()
endfunction()

velmora_link_headers(${DIRECTX_HEADERS_DIR}/directx ${VELMORA_SDK_DIR} dxgicommon.h dxgiformat.h)
velmora_link_headers(${DIRECTX_HEADERS_DIR}/directx ${VELMORA_SDK_DIR}/packaged d3dcommon.h d3d12sdklayers.h)
velmora_link_headers(${MINGW_HEADERS_DIR} ${VELMORA_SDK_DIR}
    dxgi.h dxgi1_2.h dxgi1_3.h dxgi1_4.h dxgi1_5.h dxgi1_6.h dxgitype.h
    d3d11.h d3d11_1.h d3d11_2.h d3d11_3.h d3d11_4.h d3d11sdklayers.h)

# d3d12.h gains by-value overloads of the methods that return structures.
execute_process(COMMAND perl ${CMAKE_CURRENT_LIST_DIR}/add_value_returns.pl ${DIRECTX_HEADERS_DIR}/directx/d3d12.h
                OUTPUT_FILE ${VELMORA_SDK_DIR}/d3d12.new COMMAND_ERROR_IS_FATAL ANY)
file(COPY_FILE ${VELMORA_SDK_DIR}/d3d12.new ${VELMORA_SDK_DIR}/packaged/d3d12_filtered.h ONLY_IF_DIFFERENT)

# The packaged headers include these, but need nothing of them beyond the base types.
foreach(header rpc.h rpcndr.h ole2.h oaidl.h ocidl.h unknwn.h winapifamily.h
               d3d10_1.h d3d10_1shader.h d3d10effect.h d3d10misc.h d3d10shader.h)
    file(CONFIGURE OUTPUT ${VELMORA_SDK_DIR}/${header} CONTENT "#include <windows.h>\n")
endforeach()

# d3d12.h names each interface's identifier but does not tie it to the type, as __uuidof needs.
set(identifiers "")
foreach(header d3d12.h d3d12sdklayers.h)
    file(STRINGS ${DIRECTX_HEADERS_DIR}/directx/${header} definitions REGEX "^DEFINE_GUID\\(IID_ID3D12")
    foreach(definition ${definitions})
        if(definition MATCHES "IID_([A-Za-z0-9]+)")
            string(APPEND identifiers "VLM_DECLARE_UUID(${CMAKE_MATCH_1}, IID_${CMAKE_MATCH_1})\n")
        endif()
    endforeach()
endforeach()
file(CONFIGURE OUTPUT ${VELMORA_SDK_DIR}/packaged/d3d12_uuids.h CONTENT "${identifiers}")

add_library(velmora_declarations INTERFACE)
target_include_directories(velmora_declarations SYSTEM INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include/velmora> $<BUILD_INTERFACE:${VELMORA_SDK_DIR}>
    $<INSTALL_INTERFACE:include/velmora>)
target_compile_features(velmora_declarations INTERFACE cxx_std_20)
