// The FONT element the frame opens around converted page text: its tag,
// made once per call, and the opening and closing through a run of output.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "packs/frame/output.h"
#include "ruv_records.h"

#define RUV_INLINE [[gnu::always_inline]] inline

namespace packframe {

// Whether the FONT element the frame opens is open, as RuvBuf.fontState
// keeps it for the connection: these are the values the record holds.
enum class FontState : int32_t { kClosed = 1, kOpen = 2 };

inline constexpr std::string_view kFontOpen = "<FONT ";
inline constexpr std::string_view kSizeAttr = "SIZE=";
inline constexpr std::string_view kFaceAttr = "FACE=\"";
inline constexpr std::string_view kFontClose = "</FONT>";
// All of the opening tag but the face name: the size digit and its blank,
// the closing quote and '>'.
inline constexpr int kOpenTagFixed =
    static_cast<int>(kFontOpen.size() + kSizeAttr.size() + 2 + kFaceAttr.size() + 2);

template <class Sink>
class FontElement {
public:
    explicit FontElement(const RuvBuf& out)
        : out_(out), state_(static_cast<FontState>(out.fontState)) {
        // The opening tag, written once for the call when it is short, so
        // that each run of characters opens its element with one copy.
        int tag = 0;
        auto add = [&](const char* text, int n) {
            if (n > 0 && tag + n <= kShortTag) std::memcpy(tag_ + tag, text, static_cast<std::size_t>(n));
            tag += n > 0 ? n : 0;
        };
        add(kFontOpen.data(), static_cast<int>(kFontOpen.size()));
        if (out.fontSize != 0) {
            const char size[2] = {static_cast<char>('0' + out.fontSize), ' '};
            add(kSizeAttr.data(), static_cast<int>(kSizeAttr.size()));
            add(size, 2);
        }
        add(kFaceAttr.data(), static_cast<int>(kFaceAttr.size()));
        add(out.fontName, out.fontNameLength);
        add("\">", 2);
        tagLength_ = tag <= kShortTag ? tag : 0;
    }

    RUV_INLINE FontState state() const { return state_; }
    RUV_INLINE bool IsOpen() const { return state_ == FontState::kOpen; }

    // The element open with the short tag in one copy, where its pieces
    // would all fit without a flush (which leaves the appends as they are);
    // false, with nothing changed, where Open must write it in pieces.
    RUV_INLINE bool OpenWhole(Output<Sink>& run) {
        if (state_ == FontState::kOpen) return true;
        if (tagLength_ == 0 || !run.PutWhole(tag_, tagLength_)) return false;
        state_ = FontState::kOpen;
        return true;
    }

    // The state moves before the tag goes out, so that a connection whose
    // append failed does not write the tag twice.
    RUV_INLINE bool Open(Output<Sink>& run) {
        if (state_ == FontState::kOpen) return true;
        state_ = FontState::kOpen;
        if (tagLength_ != 0 && run.PutWhole(tag_, tagLength_)) return true;
        if (!run.Put(kFontOpen)) return false;
        if (out_.fontSize != 0) {
            if (!run.Put(kSizeAttr) || !run.Put(static_cast<char>('0' + out_.fontSize)) || !run.Put(' '))
                return false;
        }
        return run.Put(kFaceAttr) && run.Put(out_.fontName, out_.fontNameLength) && run.Put('"') && run.Put('>');
    }

    RUV_INLINE bool Close(Output<Sink>& run) {
        if (state_ == FontState::kClosed) return true;
        state_ = FontState::kClosed;
        return run.Put(kFontClose);
    }

private:
    static constexpr int kShortTag = Output<Sink>::kWholeRoom;

    const RuvBuf& out_;
    char tag_[kShortTag];
    int tagLength_;
    FontState state_;
};

}  // namespace packframe

#undef RUV_INLINE
