# Recognizer engines, error tables and the translation engine.
list(APPEND PARLANE_APP_SOURCES
    engines/ASRErrorLevel.h
    engines/ISREngine.h
    engines/EngineTrace.cpp engines/EngineTrace.h
    engines/QSREngineBase.cpp engines/QSREngineBase.h
    engines/QZrSREngine.cpp engines/QZrSREngine.h
    engines/QPqSREngine.cpp engines/QPqSREngine.h
    engines/QZrRawSREngine.cpp engines/QZrRawSREngine.h
    engines/QOfflineSREngine.cpp engines/QOfflineSREngine.h
    engines/EngineFactory.cpp engines/EngineFactory.h
    QTranslateEngine.cpp QTranslateEngine.h
)
# The offline engine runs the recognizer library.
list(APPEND PARLANE_APP_EXTRA_LIBS parlane_recognizer)
