# Capture devices, ring buffer and audio pump.
list(APPEND PARLANE_APP_SOURCES
)
