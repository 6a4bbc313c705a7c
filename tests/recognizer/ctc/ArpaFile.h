#pragma once

// Test language models: ARPA text written where the engine looks for its
// model, under the production file name.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

inline const char *kLanguageModelFileName = "text.trie.klm_ch";

// Writes content as the model file into dir; returns its path.
inline std::string WriteModelFile(const QTemporaryDir &dir, const QByteArray &content)
{
    const QString path = QDir(dir.path()).filePath(kLanguageModelFileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return std::string();
    return path.toStdString();
}

// An order-3 model over two homophone pairs: 你/尼 and 好/号. "<unk>" is
// left out on purpose (the model adds it). Back-off weights follow the
// probabilities on the lines that have them.
inline QByteArray SmallTrigramArpa()
{
    return QByteArray(
        "\\data\\\n"
        "ngram 1=6\n"
        "ngram 2=4\n"
        "ngram 3=2\n"
        "\n"
        "\\1-grams:\n"
        "-99\t<s>\t-0.5\n"
        "-1.0\t</s>\n"
        "-1.2\t你\t-0.3\n"
        "-1.5\t尼\t-0.2\n"
        "-1.1\t好\t-0.4\n"
        "-1.3\t号\t-0.1\n"
        "\n"
        "\\2-grams:\n"
        "-0.2\t<s> 你\t-0.25\n"
        "-0.9\t<s> 尼\t-0.15\n"
        "-0.1\t你 好\t-0.05\n"
        "-0.3\t好 </s>\n"
        "\n"
        "\\3-grams:\n"
        "-0.05\t<s> 你 好\n"
        "-0.02\t你 好 </s>\n"
        "\n"
        "\\end\\\n");
}
