# Update check, installer download and the installer's signature check.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

add_library(parlane_update STATIC
    ${CMAKE_CURRENT_LIST_DIR}/InstallerSignature.cpp ${CMAKE_CURRENT_LIST_DIR}/InstallerSignature.h
    ${CMAKE_CURRENT_LIST_DIR}/QFileDownloader.cpp ${CMAKE_CURRENT_LIST_DIR}/QFileDownloader.h
    ${CMAKE_CURRENT_LIST_DIR}/QUpdate.cpp ${CMAKE_CURRENT_LIST_DIR}/QUpdate.h
)
target_include_directories(parlane_update PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(parlane_update PUBLIC
    parlane_widgets Qt5::Core Qt5::Network Qt5::Xml Qt5::Widgets
    PRIVATE OpenSSL::Crypto)
