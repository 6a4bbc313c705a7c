#pragma once

#include <cstdint>
#include <string>

// Receives the words of an n-gram model while it loads, once per word, in
// index order starting with the unknown word at 0.
class EnumerateVocab
{
public:
    virtual ~EnumerateVocab() = default;
    virtual void Add(uint32_t index, const std::string& word) = 0;
};
