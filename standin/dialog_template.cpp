// Reads a dialog template resource; the layout is described in
// standin/dialog_template.hpp.
#include "standin/dialog_template.hpp"

#include <array>

namespace standin {
namespace {

// Decodes the bytes of a dialog template front to back in one pass. Reader keeps a position and a
// flag that drops at the first read past the end; from then on numbers come back as 0 and texts
// stop, so readDialogTemplate can take field after field and ask for the flag only before each
// item and at the end. The order of its reads is the layout itself, so none may be moved.
class Reader {
  public:
    Reader(const BYTE* bytes, DWORD size) : bytes_(bytes), size_(size) {}

    bool ok() const { return ok_; }

    std::uint32_t number(int width) {
        // The position never passes the size, so this subtraction cannot wrap. A read that does
        // not fit consumes nothing and drops the flag for good.
        if (!ok_ || size_ - at_ < static_cast<DWORD>(width)) {
            ok_ = false;
            return 0;
        }
        std::uint32_t value = 0;
        // Low byte first: the bytes 34 12 give 0x12, then 0x12 << 8 | 0x34 = 0x1234.
        for (int index = width - 1; index >= 0; --index) {
            value = value << 8 | bytes_[at_ + static_cast<DWORD>(index)];
        }
        at_ += static_cast<DWORD>(width);
        return value;
    }
    BYTE byte() { return static_cast<BYTE>(number(1)); }
    WORD word() { return static_cast<WORD>(number(2)); }
    std::int16_t signedWord() { return static_cast<std::int16_t>(word()); }
    DWORD dword() { return number(4); }

    std::string text() {
        std::string result;
        for (;;) {
            const BYTE character = byte();
            // A text cut off by the end is returned as far as it went; the dropped flag makes
            // readDialogTemplate discard it.
            if (!ok_ || character == 0) {
                return result;
            }
            result.push_back(static_cast<char>(character));
        }
    }

    // A name, or 0xFF and a number, which is given as "#<number>".
    std::string name() {
        // The marker is looked at before it is consumed, since any other byte already belongs to
        // the text. FF 05 00 gives "#5".
        if (ok_ && at_ < size_ && bytes_[at_] == 0xFF) {
            byte();
            std::string number(1, '#');
            number += std::to_string(word());
            return number;
        }
        return text();
    }

    void skip(DWORD count) {
        if (!ok_ || size_ - at_ < count) {
            ok_ = false;
            return;
        }
        at_ += count;
    }

    // Gives 0 at the end or after a failure, which sends the class of an item down the text
    // branch, where the next read fails.
    BYTE peek() const { return ok_ && at_ < size_ ? bytes_[at_] : 0; }

  private:
    const BYTE* bytes_;
    DWORD size_;
    DWORD at_ = 0;
    bool ok_ = true;
};

constexpr std::array<const char*, 6> PredefinedClasses{"BUTTON",  "EDIT",      "STATIC",
                                                       "LISTBOX", "SCROLLBAR", "COMBOBOX"};

}  // namespace

std::optional<DialogTemplate> readDialogTemplate(const BYTE* bytes, DWORD size) {
    if (bytes == nullptr) {
        return std::nullopt;
    }
    Reader reader(bytes, size);
    DialogTemplate dialog{};
    dialog.style = reader.dword();
    const BYTE count = reader.byte();
    dialog.x = reader.signedWord();
    dialog.y = reader.signedWord();
    dialog.width = reader.signedWord();
    dialog.height = reader.signedWord();
    dialog.menu = reader.name();
    dialog.windowClass = reader.name();
    dialog.caption = reader.text();
    if ((dialog.style & DialogSetFontStyle) != 0) {
        dialog.pointSize = reader.word();
        dialog.fontFace = reader.text();
    }
    // The flag ends the loop early, so a count larger than the data does not pile up empty items.
    for (BYTE index = 0; index < count && reader.ok(); ++index) {
        DialogItemTemplate item{};
        item.x = reader.signedWord();
        item.y = reader.signedWord();
        item.width = reader.signedWord();
        item.height = reader.signedWord();
        item.id = reader.word();
        item.style = reader.dword();
        if (reader.peek() >= 0x80) {
            const BYTE code = reader.byte();
            // 0x85 gives index 5, the last class; 0x86 gives 6 and refuses the whole template.
            if (code - 0x80u >= PredefinedClasses.size()) {
                return std::nullopt;
            }
            item.windowClass = PredefinedClasses[code - 0x80u];
        } else {
            item.windowClass = reader.text();
        }
        item.text = reader.name();
        reader.skip(reader.byte());
        dialog.items.push_back(std::move(item));
    }
    // Catches a cut inside the last item, which has already been added. Bytes left over after it
    // are not an error.
    if (!reader.ok()) {
        return std::nullopt;
    }
    return dialog;
}

}  // namespace standin
