# Recognizer engines, error tables and the translation engine.
list(APPEND PARLANE_APP_SOURCES
)
