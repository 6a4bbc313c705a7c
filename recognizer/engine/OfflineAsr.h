#pragma once

#include "engine/OfflineAsrLanguage.h"

#include <cstdint>
#include <string>

// The offline recognizer's engine interface. It works on one process-wide
// state: one language loaded at a time, one session at a time. Texts are
// whole UTF-8 texts, the model folder a UTF-8 path to which the model file
// names are appended. Errors are std::runtime_error.
//
// Calling order: OfflineAsrInit, OfflineAsrSetLanguage; per session
// OfflineAsrStart, OfflineAsrAcceptAudio per block, OfflineAsrStop;
// OfflineAsrGetResult at any time from any thread, and once more after the
// stop for the final text of an utterance-mode session; OfflineAsrRelease.

// Builds the process-wide resources; does nothing while they exist.
void OfflineAsrInit(const char* model_folder);

// Loads the models of a language (0 English, 1 Chinese, 2 Japanese,
// 3 Korean) after releasing those of the loaded one. Any other value is
// stored and loads nothing. A running session's input is ended and the
// session finished first. Throws when the language's models cannot be read;
// the language is then left released.
void OfflineAsrSetLanguage(OfflineAsrLanguage language, const char* model_folder);

// Drops the loaded language's decoder objects.
void OfflineAsrReleaseLanguage();

// Frees everything; OfflineAsrInit builds it again.
void OfflineAsrRelease();

// Starts a session: mode 0 treats the whole session as one utterance, any
// other value cuts it into speech segments (English and Chinese). Returns
// once the decode thread accepts audio. Does nothing while another start or
// a language switch is under way.
void OfflineAsrStart(int mode);

// Appends 16 kHz mono samples to the session; a non-zero final ends its
// input. Dropped before the first start and after the session's final block.
void OfflineAsrAcceptAudio(const std::int16_t* samples, int count, int final);

// Ends the session's input and waits for its decode thread.
void OfflineAsrStop();

// The current text of the loaded language; after an utterance-mode session
// the final text, which for Chinese and Korean is recognized here.
std::string OfflineAsrGetResult();
