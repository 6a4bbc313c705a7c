#pragma once

// The n-gram model's sentence markers, spelled as the model files spell them.
inline constexpr const char* kSentenceStart = "<s>";
inline constexpr const char* kSentenceEnd = "</s>";
inline constexpr const char* kUnknownWord = "<unk>";
