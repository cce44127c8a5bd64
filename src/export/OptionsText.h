#pragma once
// Reads the options text of a parameter definition: a literal mapping of
// stored value (a whole number) to label, e.g. {0: "关闭", 1: "开启"}. The text
// is parsed as literal data, never run.
// Threading: pure functions, any thread.

#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

class OptionsText {
public:
    using Options = std::vector<std::pair<long long, QString>>;

    // The options in ascending key order; none (and `error` says why) when the
    // text is not a mapping of whole numbers to labels.
    static std::optional<Options> parse(const QString& text, std::string* error = nullptr);

    // The same text with bare whole-number member names quoted ({0: "a"} ->
    // {"0": "a"}), for the literal reader, which names members by texts.
    static std::string quoteBareKeys(const std::string& text);
};

}  // namespace ostrel
