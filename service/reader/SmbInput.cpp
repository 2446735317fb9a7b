/*
 * Lets FFmpeg read a file on an SMB share through a custom AVIOContext. AttachSmbInput recognises
 * the address and SmbInput::open splits it, opens the file and builds the context, whose callbacks
 * are readPacket and seek. Each libsmbclient open, read or seek is handed to the worker as a job,
 * while the calling side waits with a time-out and an interrupt callback. Jobs hold a shared
 * pointer to the session and leave their data in it, so one that outlasts its wait never writes
 * into memory the caller has taken back. After such a wait broken_ is set and later calls fail at
 * once.
 */
#include "reader/SmbInput.h"

#include "UrlCredentials.h"
#include "UrlUtils.h"
#include "reader/SmbWorker.h"

#include <libsmbclient.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/mem.h>
}

namespace {

constexpr int kIoBufferSize = 64 * 1024;
// Used when the reader gives no time-out of its own.
constexpr int64_t kDefaultTimeoutUs = 30000000;

// libsmbclient's set-up of a context reads the client configuration and
// touches process-wide state: one at a time.
std::mutex& ContextSetupMutex()
{
    static std::mutex m;
    return m;
}

// Decodes a copy, so that the text can be returned unchanged when it does not decode. The result
// is rebuilt from the C string because decoding can leave it shorter than the copy's old length.
std::string Decoded(const std::string& text)
{
    std::string copy = text;
    if (UriDecode(copy.data()) == nullptr)
        return text;
    return std::string(copy.c_str());
}

// The fallback covers a failure that left errno at 0, since AVERROR(0) would read as success.
// Open, read and lseek clear errno first, so that an older error is not reported as theirs.
int ErrnoError(int fallback = EIO)
{
    int e = errno != 0 ? errno : fallback;
    return AVERROR(e);
}

// The length counts the terminating zero; longer text is cut to fit, and the field always ends up
// terminated.
void CopyField(char* to, int length, const std::string& from)
{
    if (length <= 0)
        return;
    snprintf(to, static_cast<size_t>(length), "%s", from.c_str());
}

} // namespace

// The libsmbclient context and the open file. Touched only by jobs on the
// worker thread; released there by the last one.
struct SmbSession {
    SMBCCTX* context = nullptr;
    SMBCFILE* file = nullptr;
    SmbAddress address;
    std::vector<uint8_t> buffer; // what the last read got
    int64_t position = 0;        // where the last seek landed
    // Stays -1 when the size could not be found out.
    int64_t size = -1;

    // The file is closed through a function taken from its context, so it has to go before the
    // context does.
    ~SmbSession()
    {
        if (context == nullptr)
            return;
        if (file != nullptr)
            smbc_getFunctionClose(context)(context, file);
        smbc_free_context(context, 1);
    }

    // Called by libsmbclient when it needs a login. The workgroup it proposes is kept unless the
    // address names one, but user and password are overwritten even when empty.
    static void auth(SMBCCTX* c, const char*, const char*, char* wg, int wglen, char* un, int unlen,
                     char* pw, int pwlen)
    {
        auto* self = static_cast<SmbSession*>(smbc_getOptionUserData(c));
        if (self == nullptr)
            return;
        if (!self->address.workgroup.empty())
            CopyField(wg, wglen, self->address.workgroup);
        CopyField(un, unlen, self->address.user);
        CopyField(pw, pwlen, self->address.password);
    }

    static void dropLog(void*, int, const char*) {}

    // Worker thread: makes the context and opens the file. 0 or an FFmpeg error.
    int open(int timeoutMs)
    {
        {
            std::lock_guard<std::mutex> lock(ContextSetupMutex());
            context = smbc_new_context();
            if (context == nullptr)
                return AVERROR(ENOMEM);
            smbc_setDebug(context, 0);
            smbc_setLogCallback(context, nullptr, &SmbSession::dropLog);
            // The auth callback gets back this raw pointer, so the session must stay at the same
            // place for as long as the context lives.
            smbc_setOptionUserData(context, this);
            smbc_setFunctionAuthDataWithContext(context, &SmbSession::auth);
            smbc_setTimeout(context, timeoutMs);
            if (address.port > 0)
                smbc_setPort(context, static_cast<uint16_t>(address.port));
            // Wrong credentials must fail, not fall back to a guest login.
            smbc_setOptionNoAutoAnonymousLogin(context, address.user.empty() ? 0 : 1);
            if (smbc_init_context(context) == nullptr) {
                int error = ErrnoError();
                // Freed without the shutdown flag, as the context was never initialised; the null
                // pointer then keeps the destructor from freeing it again.
                smbc_free_context(context, 0);
                context = nullptr;
                return error;
            }
        }
        errno = 0;
        file = smbc_getFunctionOpen(context)(context, address.url.c_str(), O_RDONLY, 0);
        if (file == nullptr)
            return ErrnoError(ENOENT);
        struct stat st {};
        // A failed fstat does not fail the open: the file stays readable, only its size is
        // unknown.
        if (smbc_getFunctionFstat(context)(context, file, &st) == 0)
            size = st.st_size;
        return 0;
    }

    int read(int want)
    {
        buffer.resize(static_cast<size_t>(want));
        errno = 0;
        ssize_t n = smbc_getFunctionRead(context)(context, file, buffer.data(), buffer.size());
        if (n < 0)
            return ErrnoError();
        buffer.resize(static_cast<size_t>(n));
        // FFmpeg expects AVERROR_EOF at the end of the data, not a count of 0.
        return n == 0 ? AVERROR_EOF : static_cast<int>(n);
    }

    int64_t lseek(int64_t offset, int whence)
    {
        errno = 0;
        off_t at = smbc_getFunctionLseek(context)(context, file, offset, whence);
        return at < 0 ? ErrnoError() : at;
    }
};

bool IsSmbAddress(const char* address)
{
    return address != nullptr && StartsWithNoCase(address, "smb://");
}

bool ParseSmbAddress(const std::string& address, SmbAddress& out)
{
    if (!IsSmbAddress(address.c_str()))
        return false;
    size_t start = 0, length = 0;
    if (!UrlAuthority(address, start, length) || length == 0)
        return false;
    std::string authority = address.substr(start, length);
    out = SmbAddress();
    // The last "@" ends the login part, so an unescaped one inside a password still belongs to it.
    size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        std::string userinfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
        size_t semi = userinfo.find(';');
        if (semi != std::string::npos) {
            out.workgroup = Decoded(userinfo.substr(0, semi));
            userinfo = userinfo.substr(semi + 1);
        }
        // Fields are split before they are decoded, so an escaped separator such as %3A stays
        // inside its field. Without a colon the whole rest is the user.
        size_t colon = userinfo.find(':');
        out.user = Decoded(userinfo.substr(0, colon));
        if (colon != std::string::npos)
            out.password = Decoded(userinfo.substr(colon + 1));
    }
    // A port follows the host (after the "]" of an IPv6 literal).
    size_t bracket = authority.rfind(']');
    size_t colon = authority.rfind(':');
    // In "[::1]" the last colon comes before the bracket and is no port; in "[::1]:4450" it comes
    // after.
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        std::string digits = authority.substr(colon + 1);
        char* end = nullptr;
        long port = std::strtol(digits.c_str(), &end, 10);
        if (digits.empty() || *end != '\0' || port <= 0 || port > 65535)
            return false;
        out.port = static_cast<int>(port);
        authority = authority.substr(0, colon);
    }
    if (authority.empty())
        return false;
    out.url = "smb://" + authority + address.substr(start + length);
    return true;
}

SmbInput::SmbInput() = default;

SmbInput::~SmbInput()
{
    // The buffer is freed through the context, because FFmpeg may have replaced the one given at
    // open, and avio_context_free does not free it.
    if (io_ != nullptr) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (worker_) {
        // The session is released on the worker, after any call still running.
        std::shared_ptr<SmbSession> last = std::move(session_);
        if (broken_)
            worker_->abandon();
        worker_->post([last]() mutable {
            last.reset();
            return 0;
        });
        worker_.reset();
    }
}

int SmbInput::call(std::function<int()> job)
{
    if (broken_)
        return AVERROR(EIO);
    int result = worker_->run(std::move(job), interrupt_, timeoutMs_);
    // The job may still be blocked inside libsmbclient and using the session, so no further one is
    // started. A time-out reported by libsmbclient itself carries the same code and has the same
    // effect.
    if (result == AVERROR_EXIT || result == AVERROR(ETIMEDOUT))
        broken_ = true;
    return result;
}

int SmbInput::open(const char* address, const AVIOInterruptCB& interrupt, int64_t timeoutUs,
                   std::unique_ptr<SmbInput>& out)
{
    auto session = std::make_shared<SmbSession>();
    if (address == nullptr || !ParseSmbAddress(address, session->address))
        return AVERROR(EINVAL);
    std::unique_ptr<SmbInput> input(new SmbInput());
    input->session_ = session;
    input->worker_ = std::make_unique<SmbWorker>();
    input->interrupt_ = interrupt;
    // Microseconds to milliseconds: the default of 30000000 becomes 30000, and libsmbclient then
    // gets 31000. Zero or a negative value selects the default.
    input->timeoutMs_ = (timeoutUs > 0 ? timeoutUs : kDefaultTimeoutUs) / 1000;
    // libsmbclient's own bound a little past ours, so that the worker is the
    // one still waiting when the reader gives up.
    int smbTimeoutMs = static_cast<int>(input->timeoutMs_ + 1000);
    int result = input->call([session, smbTimeoutMs] { return session->open(smbTimeoutMs); });
    if (result < 0)
        return result;
    input->size_ = session->size;

    // Must come from av_malloc, since FFmpeg may free or reallocate it. Until the context exists
    // it belongs to this function, hence the av_free below.
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (buffer == nullptr)
        return AVERROR(ENOMEM);
    // The opaque pointer stays valid when input is moved to out: the owner changes, the object
    // does not.
    input->io_ = avio_alloc_context(buffer, kIoBufferSize, 0, input.get(), &SmbInput::readPacket, nullptr,
                                    &SmbInput::seek);
    if (input->io_ == nullptr) {
        av_free(buffer);
        return AVERROR(ENOMEM);
    }
    out = std::move(input);
    return 0;
}

int SmbInput::readPacket(void* opaque, uint8_t* buf, int size)
{
    auto* self = static_cast<SmbInput*>(opaque);
    std::shared_ptr<SmbSession> session = self->session_;
    int result = self->call([session, size] { return session->read(size); });
    // Copied only after the job has returned data. After a time-out the worker may still be
    // filling the session's buffer, and buf may be gone by the time it finishes.
    if (result > 0)
        std::memcpy(buf, session->buffer.data(), static_cast<size_t>(result));
    return result;
}

int64_t SmbInput::seek(void* opaque, int64_t offset, int whence)
{
    auto* self = static_cast<SmbInput*>(opaque);
    // AVSEEK_FORCE is a flag added to whence and would make the comparisons below fail.
    whence &= ~AVSEEK_FORCE;
    // Answered from the size noted at open, without asking the server.
    if (whence == AVSEEK_SIZE)
        return self->size_ >= 0 ? self->size_ : AVERROR(ENOSYS);
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
        return AVERROR(EINVAL);
    std::shared_ptr<SmbSession> session = self->session_;
    int result = self->call([session, offset, whence] {
        // A job returns an int, too narrow for an offset such as 3000000000, so the position
        // travels through the session and the int carries only 0 or the error.
        session->position = session->lseek(offset, whence);
        return session->position < 0 ? static_cast<int>(session->position) : 0;
    });
    return result < 0 ? result : session->position;
}

// Returns 0 for other addresses too, leaving input empty and the demuxer untouched. Call it before
// avformat_open_input, which uses a pb that is already set.
int AttachSmbInput(AVFormatContext* demuxer, const char* address, const AVDictionary* options,
                   std::unique_ptr<SmbInput>& input)
{
    input.reset();
    if (!IsSmbAddress(address))
        return 0;
    int64_t timeoutUs = kDefaultTimeoutUs;
    // In microseconds. Text that is not a number parses as 0, which SmbInput::open turns into the
    // default.
    if (const AVDictionaryEntry* e = av_dict_get(options, "rw_timeout", nullptr, 0))
        timeoutUs = std::strtoll(e->value, nullptr, 10);
    int result = SmbInput::open(address, demuxer->interrupt_callback, timeoutUs, input);
    if (result < 0) {
        char text[128];
        av_strerror(result, text, sizeof(text));
        printf("open smb input fails: %s (%s)\r\n", UrlWithoutCredentials(address).c_str(), text);
        return result;
    }
    // The demuxer only borrows the context; input owns it and must outlive the demuxer's use of
    // it.
    demuxer->pb = input->io();
    return 0;
}

#if defined(__SANITIZE_ADDRESS__)
// Not leaks of ours: libsmbclient keeps the name of its log file
// (process-wide, set when the first context is made) for the life of the
// process, and only libsmbclient uses talloc here; glibc's per-thread
// dlerror text of a worker still blocked on a stalled server at exit.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libtalloc.so\nleak:_dlerror_run\n";
}
#endif
