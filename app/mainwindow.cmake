# Parlane's main window with its settings pages, subtitle windows and the
# pages' records. Only Parlane links it: ParlaneLive has a main window of
# the same class name of its own.
set(PARLANE_MAINWINDOW_SOURCES
    QMainFrameWindow.cpp QMainFrameWindow.h
    QMainFrameWindowPages.cpp
    QMainFrameWindowSession.cpp
    QMainFrameWindowServices.cpp
    QSubTitleWindow.cpp QSubTitleWindow.h
    SubtitlePlacement.cpp SubtitlePlacement.h
    QScreenUserData.cpp QScreenUserData.h
)
list(TRANSFORM PARLANE_MAINWINDOW_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)

add_library(parlane_mainwindow STATIC ${PARLANE_MAINWINDOW_SOURCES})
target_include_directories(parlane_mainwindow PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(parlane_mainwindow PUBLIC
    parlane_app parlane_account parlane_update parlane_widgets
    Qt5::Core Qt5::Gui Qt5::Widgets Qt5::Multimedia Qt5::X11Extras)
