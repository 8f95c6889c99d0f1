// A local file's converted reply: its first bytes wait, with the file
// server's header, until the converter is chosen; then the header, the
// plain-text wrapping and the body go out as the relay sends them.
#include "ruv/engine/local_reply.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "libruv.h"
#include "ruv/engine/charset.h"
#include "ruv/engine/connection_report.h"
#include "ruv/engine/meta_charset.h"
#include "ruv/engine/refusal.h"
#include "ruv/engine/relay.h"
#include "ruv/engine/settings.h"
#include "ruv/texts/fixed_texts.h"

namespace {
using charset::Converter;

// The pieces the converters take: those of the file reads, so that a body
// for the active pack meets it in the same pieces as without the choice.
constexpr std::size_t kPiece = 512;

class LocalTextReply final : public TextReply {
public:
    LocalTextReply(int socket, ResponseState* response, RuvBuf* out, std::string_view header,
                   const unicodeconv::OutputForm& form)
        : socket_(socket), response_(response), out_(out), header_(header), form_(form), choosing_(CharsetRouting()) {}

    bool Feed(std::span<const unsigned char> bytes) override {
        const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (state_ != State::Choosing) return state_ == State::Sending && Send(data);
        if (!choosing_) return Decide({true, Converter::ActivePack, 0}, data);
        head_.append(data);
        const charset::Choice c = charset::Choose(head_, false, response_->mode == CONTENT_HTML, std::nullopt);
        return !c.decided || Decide(c, {});
    }

    void End() override {
        if (state_ == State::Choosing) {
            const charset::Choice c = choosing_ ? charset::Choose(head_, true, response_->mode == CONTENT_HTML, std::nullopt)
                                                : charset::Choice{true, Converter::ActivePack, 0};
            Decide(c, {});
        }
        if (state_ == State::Refused) return;
        // After a failed send too: the closing fails as quietly.
        if (state_ == State::Sending && meta_) SendPieces(meta_->Finish());
        if (state_ == State::Sending) FinishBodyConverter(converter_, socket_, response_, out_, &host_, &output_);
        EndPlainText(socket_, response_, out_);
        PushRuvBuf(socket_, out_);
    }

private:
    enum class State { Choosing, Sending, Failed, Refused };

    // The converter is known: the No Language Pack page, or the header and
    // the held bytes. An empty body needs no pack.
    bool Decide(const charset::Choice& c, std::string_view more) {
        std::string held = std::move(head_);
        head_.clear();
        // Without the choice the active pack converts, in the FONT form.
        converter_ = LoadedConverter(choosing_ ? ConverterForForm(c.converter, form_, std::string(held).append(more))
                                               : c.converter);
        std::string_view body = std::string_view(held).substr(std::min(c.skip, held.size()));
        if ((!body.empty() || !more.empty()) && NeedsMissingPack(converter_)) {
            state_ = State::Refused;
            response_->mode = CONTENT_RAW;
            SendRefusal(socket_, Refusal::Page::NoLanguagePack);
            return false;
        }
        // Sent as it is: no plain-text wrapping, the type stays.
        if (converter_ == Converter::Unchanged) response_->mode = CONTENT_RAW;
        if (ConnectionReport* report = ThisConnection()) report->converter = BodyConverterName(converter_);
        ChooseForm();
        state_ = State::Sending;
        NotePageSent(header_);
        AppendText(socket_, out_, header_);
        BeginPlainText(socket_, response_, out_);
        if (converter_ == Converter::Unchanged && !PushRuvBuf(socket_, out_)) return Fail();
        return Send(body) && Send(more);
    }

    // In a charset form the header and the <meta> charsets name it.
    void ChooseForm() {
        if (!WritesEveryForm(converter_)) return;
        output_.form = form_;
        if (form_.kind != unicodeconv::OutputForm::Kind::kCharset) return;
        const std::string_view name = unicodeconv::LegacyCharsetName(form_.charset);
        header_ = HeaderWithCharset(header_, name);
        if (response_->mode == CONTENT_HTML) meta_.emplace(name);
    }

    bool Send(std::string_view data) {
        std::string scratch;
        if (meta_) data = meta_->Feed(data, scratch);
        return SendPieces(data);
    }

    bool SendPieces(std::string_view data) {
        for (std::size_t at = 0; at < data.size(); at += kPiece) {
            if (!ConvertBodyPiece(converter_, socket_, response_, out_, data.substr(at, kPiece), &host_, &output_))
                return Fail();
        }
        return true;
    }

    bool Fail() {
        state_ = State::Failed;
        return false;
    }

    int socket_;
    ResponseState* response_;
    RuvBuf* out_;
    std::string header_;
    unicodeconv::OutputForm form_;
    bool choosing_;
    State state_ = State::Choosing;
    Converter converter_ = Converter::ActivePack;
    std::string head_;  // the body's first bytes, until the choice
    LinkHost host_;     // a Unicode converter's link host between pieces
    BodyOutput output_;  // the body's form and its encoder's state between pieces
    std::optional<MetaCharsetRewriter> meta_;
};
}  // namespace

std::unique_ptr<TextReply> StartLocalText(int socket, ResponseState* response, RuvBuf* out, std::string_view header,
                                          const unicodeconv::OutputForm& form) {
    return std::make_unique<LocalTextReply>(socket, response, out, header, form);
}
