# Account login: the sealed login token, the login history, the login
# manager and the login windows.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

add_library(parlane_account STATIC
    ${CMAKE_CURRENT_LIST_DIR}/TokenProtection.cpp ${CMAKE_CURRENT_LIST_DIR}/TokenProtection.h
    ${CMAKE_CURRENT_LIST_DIR}/LoginRecord.cpp ${CMAKE_CURRENT_LIST_DIR}/LoginRecord.h
    ${CMAKE_CURRENT_LIST_DIR}/LoginHistory.cpp ${CMAKE_CURRENT_LIST_DIR}/LoginHistory.h
    ${CMAKE_CURRENT_LIST_DIR}/QLoginManager.cpp ${CMAKE_CURRENT_LIST_DIR}/QLoginManager.h
    ${CMAKE_CURRENT_LIST_DIR}/QZrLoginWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/QZrLoginWindow.h
    ${CMAKE_CURRENT_LIST_DIR}/QZrLoginInfoWnd.cpp ${CMAKE_CURRENT_LIST_DIR}/QZrLoginInfoWnd.h
)
target_include_directories(parlane_account PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(parlane_account PUBLIC
    parlane_widgets Qt5::Core Qt5::Network Qt5::Widgets Qt5::WebEngineWidgets
    PRIVATE OpenSSL::Crypto)
