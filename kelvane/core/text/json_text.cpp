/*
 * Reads JSON text in two passes and shortens values for messages. parse_json first scans for NUL
 * bytes and excess nesting, and hands the text to the parser only when both checks pass; each
 * refusal takes the same path, which fills *error if given and returns a discarded value.
 * json_excerpt goes the other way, from a value to short text.
 */
#include "core/text/json_text.h"

namespace {

// The deepest nesting of arrays and objects, counted without parsing; stops
// counting once `limit` is passed. Brackets inside strings do not count.
int nesting_depth(std::string_view text, int limit) {
    int depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
        case '"': in_string = true; break;
        case '[':
        case '{':
            // The count stops at the first bracket past the limit: with limit 128 the 129th open
            // level returns 129.
            if (++depth > deepest && (deepest = depth) > limit)
                return deepest;
            break;
        case ']':
        case '}':
            if (depth > 0)
                --depth;
            break;
        default: break;
        }
    }
    return deepest;
}

} // namespace

nlohmann::ordered_json parse_json(std::string_view text, std::string* error) {
    using json = nlohmann::ordered_json;
    auto refuse = [&](std::string reason) {
        if (error)
            *error = std::move(reason);
        return json(json::value_t::discarded);
    };
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        return refuse("NUL-Byte an Position " + std::to_string(nul));
    if (nesting_depth(text, MAX_JSON_DEPTH) > MAX_JSON_DEPTH)
        return refuse("mehr als " + std::to_string(MAX_JSON_DEPTH) + " Ebenen verschachtelt");
    try {
        return json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        return refuse(e.what());
    }
}

std::string json_excerpt(const nlohmann::ordered_json& value, std::size_t limit) {
    // The replace handler matters: with the default one, dump() throws on a string holding invalid
    // UTF-8.
    std::string text = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    if (text.size() > limit) {
        // Cut on a UTF-8 character boundary.
        std::size_t cut = limit;
        // text[cut] is the first byte dropped; while it is a continuation byte the cut would split
        // a character.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.resize(cut);
        text += "…";
    }
    return text;
}
