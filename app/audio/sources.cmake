# Capture devices, ring buffer and audio pump.
list(APPEND PARLANE_APP_SOURCES
    audio/AudioStreamFormat.cpp audio/AudioStreamFormat.h
    audio/AudioStreamConverter.cpp audio/AudioStreamConverter.h
    audio/RingBuffer.cpp audio/RingBuffer.h
    audio/QAudioPump.cpp audio/QAudioPump.h
    audio/IAudioLoopbackCapture.h
    audio/QAudioLoopBackCapture.cpp audio/QAudioLoopBackCapture.h
    audio/QAudioDevice.cpp audio/QAudioDevice.h
    audio/SoundSources.cpp audio/SoundSources.h
)

# The loopback capture records the playback monitor through libpulse.
pkg_check_modules(PARLANE_PULSE REQUIRED IMPORTED_TARGET libpulse)
list(APPEND PARLANE_APP_EXTRA_LIBS PkgConfig::PARLANE_PULSE)
