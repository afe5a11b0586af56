/*
 * Converts text between UTF-16 and UTF-8 for the Windows doubles. Encoding pairs high and low
 * surrogates into one code point and turns any lone surrogate into U+FFFD. Decoding accepts only
 * shortest forms up to U+10FFFF that are not surrogates, and on any other sequence either fails or
 * substitutes U+FFFD, as the strict flag chooses. isValidUtf8 is a strict decode whose result is
 * thrown away.
 */
#include "utf.h"

namespace {

// For U+00E9 this takes the two-byte branch: 0xC0 | 3 gives 0xC3 and 0x80 | 0x29 gives 0xA9.
void appendUtf8(std::string* out, char32_t c) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Decodes one well-formed sequence at bytes[i]; returns its length, 0 if ill-formed.
size_t decodeOne(const std::string& bytes, size_t i, char32_t* c) {
    auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    unsigned char lead = at(i);
    size_t length;
    char32_t value, minimum;
    if (lead < 0x80) {
        *c = lead;
        return 1;
    }
    // Leads 0xC0 and 0xC1 could only spell values below 0x80, and leads above 0xF4 only values
    // past U+10FFFF, so they fail here.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the bytes counts as ill-formed.
    if (i + length > bytes.size()) return 0;
    for (size_t k = 1; k < length; k++) {
        if ((at(i + k) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (at(i + k) & 0x3F);
    }
    // E0 80 80 decodes to 0, below its minimum of 0x800, so it is rejected as overlong; ED A0 80
    // decodes to 0xD800, a surrogate.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *c = value;
    return length;
}

}  // namespace

std::string utf16ToUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        char32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // For the pair D83D DE00: (0x3D << 10) + 0x200 + 0x10000 gives U+1F600.
            appendUtf8(&out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            i++;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(&out, 0xFFFD);
        } else {
            appendUtf8(&out, unit);
        }
    }
    return out;
}

bool utf8ToUtf16(const std::string& bytes, bool strict, std::u16string* text) {
    text->clear();
    for (size_t i = 0; i < bytes.size();) {
        char32_t c;
        size_t length = decodeOne(bytes, i, &c);
        if (length == 0) {
            if (strict) return false;
            c = 0xFFFD;
            // Only the lead byte is skipped, so each continuation byte after it becomes its own
            // U+FFFD.
            length = 1;
        }
        if (c >= 0x10000) {
            // U+1F600 minus 0x10000 is 0xF600; its top ten bits 0x3D give D83D and its low ten
            // bits 0x200 give DE00.
            text->push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            text->push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            text->push_back(static_cast<char16_t>(c));
        }
        i += length;
    }
    return true;
}

bool isValidUtf8(const std::string& bytes) {
    std::u16string ignored;
    return utf8ToUtf16(bytes, true, &ignored);
}
