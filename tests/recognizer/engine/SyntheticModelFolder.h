#pragma once

// A model folder of full-size synthetic models for every language, written
// the way the recognizer reads its real one. The weights are designed so
// that the text each language recognizes follows from them whatever the
// audio (see the .cpp):
//   English   "a b c"            (read back joined: "abc")
//   Japanese  "こん にち は"      (read back without spaces)
//   Chinese   the token "ni" in every frame and almost no blank: "你", and
//             "，" after it from the all-zero punctuation model
//   Korean    class 1 in every frame: "안녕"
// and one word per segment with the "hello" graph of English.

#include <string>

namespace engine_test {

struct SyntheticModelOptions
{
    // English graph: "a b c" once, or "hello" repeated per utterance.
    bool english_hello = false;
    // Networks of small random weights instead of the designed ones, for
    // timing: the texts are then whatever they are.
    bool random_weights = false;
    // The large Chinese model (hidden width 768) instead of the small one.
    bool large_chinese = false;
};

// Writes every model file into folder (created when missing); false with a
// reason in *error when a file cannot be written.
bool WriteSyntheticModelFolder(const std::string &folder, const SyntheticModelOptions &options,
                               std::string *error);

} // namespace engine_test
