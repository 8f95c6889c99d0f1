// The frame's run of output: pieces are collected here and appended to the
// sink a run at a time, at most RUVBUF_FLUSH_AT bytes per append, so the
// sink receives the same bytes in the same order as with one append per
// piece, in fewer calls and with each RuvBuf send still close to full.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "packs/frame/reference.h"
#include "packs/frame/words.h"
#include "ruv_records.h"

#define RUV_INLINE [[gnu::always_inline]] inline

namespace packframe {

// The most a reference with its blanks takes.
inline constexpr int kSpacedReferenceMax = 1 + kReferenceMax + 1;

// Writes references straight into the run, for a pack's loop over a run
// of characters: the loop keeps the writer in registers, and stops when it
// is Full() so that the frame can append the run and go on. kSpacing: the
// blanks are written; kMarked: the pack marks them in its words at all.
template <bool kSpacing, bool kMarked>
struct ReferenceWriter {
    char* at;
    char* last;  // where a reference with its blanks still fits
    unsigned spaceEmitted;

    RUV_INLINE bool Full() const { return at > last; }

    // How many references surely fit, whatever their lengths: counted in
    // 16 bytes a reference, more than the longest takes, so that a shift
    // does it (the loop that asks runs until Full() anyway).
    static_assert(kSpacedReferenceMax <= 16);
    RUV_INLINE long Room() const {
        return Full() ? 0 : static_cast<long>(static_cast<unsigned long>(last - at) >> 4) + 1;
    }

    // The blanks and the word are stored unconditionally and only counted
    // when due, which leaves nothing for a branch to guess: in Japanese
    // text the punctuation that takes a blank is too common for a branch.
    RUV_INLINE void Put(uint64_t reference) {
        if constexpr (kSpacing) {
            unsigned after = (reference & kBlankAfter) != 0 ? 1u : 0u;
            unsigned before = (reference & kBlankBefore) != 0 ? spaceEmitted ^ 1u : 0u;
            *at = ' ';
            at += before;
            reference &= ~kBlanks;
            std::memcpy(at, &reference, 8);
            at += ReferenceLength(reference);
            *at = ' ';
            at += after;
            spaceEmitted = after;
        } else {
            if constexpr (kMarked) reference &= ~kBlanks;
            std::memcpy(at, &reference, 8);
            at += ReferenceLength(reference);
        }
    }

    // A cell goes out in one copy: its blank before is skipped when one was
    // just written, its blank after counted only where blanks are.
    RUV_INLINE void Put(const SpacedReference& cell) {
        const char* text = reinterpret_cast<const char*>(&cell);
        if constexpr (kSpacing) {
            unsigned skip = cell.blankBefore & spaceEmitted;
            std::memcpy(at, text + skip, sizeof cell);
            at += cell.length - skip;
            spaceEmitted = cell.blankAfter;
        } else {
            std::memcpy(at, text + cell.blankBefore, sizeof cell);
            at += cell.length - cell.blankBefore - cell.blankAfter;
        }
    }
};

// How far past the room's last byte a writer may store: a whole cell from
// the last place a reference with its blanks still fits.
inline constexpr int kRoomSlack = static_cast<int>(sizeof(SpacedReference));

// Puts the reference `lookup` finds for each pair of bytes from `at` on,
// as long as it finds one (lookup(pair, reference) is false where the pair
// is not a character the loop takes; a Reference is a reference word or a
// pointer to a cell) and the writer has room. Returns
// where it stopped. The loop tests neither the end nor the room per pair:
// both are counted first.

template <class Reference, class Writer, class Lookup>
RUV_INLINE const unsigned char* PutPairs(const unsigned char* at, const unsigned char* end, Writer& writer,
                                         Lookup lookup) {
    for (;;) {
        long pairs = static_cast<long>(static_cast<unsigned long>(end - at) >> 1);
        long room = writer.Room();
        if (room < pairs) pairs = room;
        if (pairs <= 0) return at;
        const unsigned char* stop = at + 2 * pairs;
        do {
            Reference reference;
            if (!lookup(at, reference)) return at;
            if constexpr (std::is_pointer_v<Reference>) writer.Put(*reference);
            else writer.Put(reference);
            at += 2;
        } while (at < stop);
    }
}

// The run's bytes live outside this object and every member is inlined,
// so the object never escapes and its fill count stays in a register even
// though the bytes are handed to the sink.
template <class Sink>
class Output {
public:
    static constexpr int kRoom = RUVBUF_FLUSH_AT;
    // Up to kWholeRoom bytes go in with one fixed-size copy (PutWhole).
    static constexpr int kWholeRoom = 64;
    // The bytes a run's room takes: a writer stores a little past kRoom,
    // and so does a whole copy.
    static constexpr int kRoomBytes = kRoom + (kRoomSlack > kWholeRoom ? kRoomSlack : kWholeRoom);

    Output(Sink& sink, char* room) : sink_(sink), data_(room) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    RUV_INLINE bool Put(char byte) {
        if (fill_ == kRoom && !Flush()) return false;
        data_[fill_++] = byte;
        return true;
    }

    RUV_INLINE bool Put(std::string_view text) { return Put(text.data(), static_cast<int>(text.size())); }

    RUV_INLINE bool Put(const char* bytes, int n) {
        if (n <= 0) return true;
        if (n > kRoom - fill_) {
            if (!Flush()) return false;
            // Longer than the run itself (a tag's long name, a link's host,
            // an oversized face name): a run's worth at a time, since no
            // append may pass kRoom.
            for (; n > kRoom; bytes += kRoom, n -= kRoom)
                if (!sink_.Append(bytes, kRoom)) return false;
        }
        std::memcpy(data_ + fill_, bytes, static_cast<std::size_t>(n));
        fill_ += n;
        return true;
    }

    // Up to kWholeRoom bytes (`bytes` holds that many) in one fixed-size
    // copy, when the run has room for the n that count; false, with
    // nothing written, when it has not.
    RUV_INLINE bool PutWhole(const char* bytes, int n) {
        if (fill_ > kRoom - n) return false;
        std::memcpy(data_ + fill_, bytes, kWholeRoom);
        fill_ += n;
        return true;
    }

    // At most `most` bytes that `write(to)` puts in place and counts.
    template <class Write>
    RUV_INLINE bool PutWritten(int most, Write write) {
        if (fill_ > kRoom - most && !Flush()) return false;
        fill_ += write(data_ + fill_);
        return true;
    }

    // A unit of 1 to 4 bytes in a 4-byte room, copied as one word.
    RUV_INLINE bool PutUnit(const unsigned char* unit, int n) {
        if (fill_ > kRoom - 4 && !Flush()) return false;
        std::memcpy(data_ + fill_, unit, 4);
        fill_ += n;
        return true;
    }

    // Copies plain bytes from `at` on, up to `end`: eight at a time while
    // `stops(word)` marks none of them, the last few one at a time while
    // `plain` holds. A word is stored whole and counted only up to the first
    // byte `stops` marks; `copied(word, n)` sees the first n bytes of every
    // word that is counted; the last kLeft bytes of the room always go one
    // at a time. Returns where it stopped, or nullptr when a flush failed.
    template <int kLeft = 0, class Stops, class Copied>
    RUV_INLINE const unsigned char* PutPlain(const unsigned char* at, const unsigned char* end,
                                             const std::array<bool, 256>& plain, Stops stops, Copied copied) {
        for (;;) {
            if (fill_ == kRoom && !Flush()) return nullptr;
            long most = end - at < kRoom - fill_ ? end - at : kRoom - fill_;
            char* to = data_ + fill_;
            long n = 0;
            for (; n + 8 + kLeft <= most; n += 8) {
                uint64_t word;
                std::memcpy(&word, at + n, 8);
                std::memcpy(to + n, &word, 8);
                if (uint64_t stop = stops(word)) {
                    int first = FirstMarked(stop);
                    copied(word, first);
                    fill_ += static_cast<int>(n + first);
                    return at + n + first;
                }
                copied(word, 8);
            }
            while (n < most && plain[at[n]]) {
                to[n] = static_cast<char>(at[n]);
                ++n;
            }
            fill_ += static_cast<int>(n);
            at += n;
            if (n < most || at == end) return at;
        }
    }

    // A reference word (MakeReference) with optional blanks around it. The
    // blanks and the word are stored unconditionally and only counted when
    // due, which leaves nothing for a branch to guess.
    RUV_INLINE bool PutReference(uint64_t reference, bool spaceBefore, bool spaceAfter) {
        if (fill_ > kRoom - kSpacedReferenceMax && !Flush()) return false;
        char* at = data_ + fill_;
        *at = ' ';
        at += spaceBefore;
        std::memcpy(at, &reference, 8);
        at += ReferenceLength(reference);
        *at = ' ';
        at += spaceAfter;
        fill_ = static_cast<int>(at - data_);
        return true;
    }

    template <bool kSpacing, bool kMarked>
    RUV_INLINE ReferenceWriter<kSpacing, kMarked> Writer(unsigned spaceEmitted) {
        return {data_ + fill_, data_ + kReferenceRoom, spaceEmitted};
    }
    // Whether a writer would start Full().
    RUV_INLINE bool PastReferenceRoom() const { return fill_ > kReferenceRoom; }
    // The bytes that still go in before the run must be appended.
    RUV_INLINE int RoomLeft() const { return kRoom - fill_; }
    template <bool kSpacing, bool kMarked>
    RUV_INLINE void Commit(const ReferenceWriter<kSpacing, kMarked>& writer) {
        fill_ = static_cast<int>(writer.at - data_);
    }

    RUV_INLINE bool Flush() {
        if (fill_ == 0) return true;
        int n = fill_;
        fill_ = 0;
        return sink_.Append(data_, n);
    }

private:
    static constexpr int kReferenceRoom = kRoom - kSpacedReferenceMax;  // the last fill a reference fits at
    Sink& sink_;
    char* data_;
    int fill_ = 0;
};

}  // namespace packframe

#undef RUV_INLINE
