#include "UiMemory.h"

#include <charconv>

std::optional<std::vector<int>> UiNumbers(const IUiMemory& memory, const std::string& key, std::size_t count)
{
    const std::optional<std::string> text = memory.Value(key);
    if (!text)
        return std::nullopt;
    std::vector<int> numbers;
    const char* p = text->data();
    const char* end = p + text->size();
    while (p < end) {
        int n = 0;
        const auto [next, error] = std::from_chars(p, end, n);
        if (error != std::errc() || (next != end && *next != ','))
            return std::nullopt;
        numbers.push_back(n);
        p = next == end ? end : next + 1;
    }
    if (numbers.size() != count)
        return std::nullopt;
    return numbers;
}

void SetUiNumbers(IUiMemory& memory, const std::string& key, const std::vector<int>& numbers)
{
    std::string text;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        text += (i ? "," : "") + std::to_string(numbers[i]);
    memory.SetValue(key, text);
}
