#include "video_encoder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace varn::headless {

namespace {

constexpr int kIoBufferBytes = 1 << 16;
// A keyframe every two seconds: a player seeks within a short clip without
// decoding far, and the flat cells cost little to send again.
constexpr int kKeyframeInterval = 60;
// Low enough that the decoded cells keep their colours to within a few
// levels; a 10 s clip at four times the grid comes to about 1.5 MB for the
// open field's rings, 4 MB for the visible waves, where every cell changes
// every frame.
constexpr const char* kQuality = "16";
constexpr std::int64_t kAudioBitRate = 192000;
constexpr int kVideoThreads = 2;

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

template <typename T, void (*Free)(T**)>
struct Freed {
    void operator()(T* p) const { Free(&p); }
};

void freeFormat(AVFormatContext** f) {
    if (*f != nullptr) avformat_free_context(*f);
    *f = nullptr;
}

// Reads the output back for the index's move to the front, at a position
// of its own so the writer's place in the file stays where it is.
struct ReadBack {
    int fd = -1;
    std::int64_t position = 0;
};

int readBackPacket(void* opaque, std::uint8_t* buffer, int size) {
    auto* r = static_cast<ReadBack*>(opaque);
    while (true) {
        const ssize_t got = pread(r->fd, buffer, static_cast<std::size_t>(size), r->position);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return AVERROR(errno);
        if (got == 0) return AVERROR_EOF;
        r->position += got;
        return static_cast<int>(got);
    }
}

std::int64_t fileSize(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : AVERROR(errno);
}

std::int64_t readBackSeek(void* opaque, std::int64_t offset, int whence) {
    auto* r = static_cast<ReadBack*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return fileSize(r->fd);
        case SEEK_SET: r->position = offset; break;
        case SEEK_CUR: r->position += offset; break;
        case SEEK_END: {
            const std::int64_t size = fileSize(r->fd);
            if (size < 0) return size;
            r->position = size + offset;
            break;
        }
        default: return AVERROR(EINVAL);
    }
    return r->position;
}

// Full-range RGB to limited-range BT.709, as the stream is tagged: Y in
// 16..235 and the colour differences in 16..240 around 128, from the
// weights 0.2126, 0.7152 and 0.0722, in 16-bit fixed point (off by less
// than a hundredth of a level before the rounding).
constexpr int kShift = 16;
constexpr int fixedPoint(double value) {
    return static_cast<int>(value * (1 << kShift) + (value < 0 ? -0.5 : 0.5));
}
constexpr double kRed = 0.2126, kBlue = 0.0722, kGreen = 1.0 - kRed - kBlue;
constexpr double kLumaSpan = 219.0 / 255.0, kChromaSpan = 224.0 / 255.0;
constexpr int kYR = fixedPoint(kLumaSpan * kRed), kYG = fixedPoint(kLumaSpan * kGreen),
              kYB = fixedPoint(kLumaSpan * kBlue);
constexpr int kCbR = fixedPoint(-kChromaSpan * kRed / (2 * (1 - kBlue))),
              kCbG = fixedPoint(-kChromaSpan * kGreen / (2 * (1 - kBlue))), kCbB = fixedPoint(kChromaSpan / 2);
constexpr int kCrR = fixedPoint(kChromaSpan / 2), kCrG = fixedPoint(-kChromaSpan * kGreen / (2 * (1 - kRed))),
              kCrB = fixedPoint(-kChromaSpan * kBlue / (2 * (1 - kRed)));
constexpr int kLumaBias = (16 << kShift) + (1 << (kShift - 1));
// The colour differences are worked from sums of four pixels: two more bits.
constexpr int kChromaBias = (128 << (kShift + 2)) + (1 << (kShift + 1));

std::uint32_t pixelAt(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16;
}

std::uint8_t lumaOf(const std::uint8_t* p) {
    return static_cast<std::uint8_t>((kYR * p[0] + kYG * p[1] + kYB * p[2] + kLumaBias) >> kShift);
}

// The picture into a 4:2:0 frame. Each colour sample is the mean of its
// 2 x 2 pixels, so where the cells cover whole 2 x 2 blocks (any even
// scale) every block keeps exactly its cell's colour. The pictures are
// drawn in blocks, so most rows repeat the one above and most pixels the
// one before: those are copied rather than worked out again.
void rgbToYuv420(const std::uint8_t* rgb, int stride, int width, int height, AVFrame& out) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = rgb + static_cast<std::ptrdiff_t>(y) * stride;
        std::uint8_t* luma = out.data[0] + static_cast<std::ptrdiff_t>(y) * out.linesize[0];
        if (y > 0 && std::memcmp(row, row - stride, rowBytes) == 0) {
            std::memcpy(luma, luma - out.linesize[0], static_cast<std::size_t>(width));
            continue;
        }
        std::uint32_t last = pixelAt(row);
        std::uint8_t lastLuma = lumaOf(row);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = row + 3 * x;
            if (const std::uint32_t here = pixelAt(p); here != last) {
                last = here;
                lastLuma = lumaOf(p);
            }
            luma[x] = lastLuma;
        }
    }
    for (int y = 0; y < height / 2; ++y) {
        const std::uint8_t* top = rgb + static_cast<std::ptrdiff_t>(2 * y) * stride;
        const std::uint8_t* bottom = top + stride;
        std::uint8_t* u = out.data[1] + static_cast<std::ptrdiff_t>(y) * out.linesize[1];
        std::uint8_t* v = out.data[2] + static_cast<std::ptrdiff_t>(y) * out.linesize[2];
        if (y > 0 && std::memcmp(top, top - 2 * stride, rowBytes) == 0 &&
            std::memcmp(bottom, bottom - 2 * stride, rowBytes) == 0) {
            std::memcpy(u, u - out.linesize[1], static_cast<std::size_t>(width / 2));
            std::memcpy(v, v - out.linesize[2], static_cast<std::size_t>(width / 2));
            continue;
        }
        for (int x = 0; x < width / 2; ++x) {
            const std::uint8_t* a = top + 6 * x;
            const std::uint8_t* b = bottom + 6 * x;
            const int r = a[0] + a[3] + b[0] + b[3];
            const int g = a[1] + a[4] + b[1] + b[4];
            const int bl = a[2] + a[5] + b[2] + b[5];
            u[x] = static_cast<std::uint8_t>((kCbR * r + kCbG * g + kCbB * bl + kChromaBias) >> (kShift + 2));
            v[x] = static_cast<std::uint8_t>((kCrR * r + kCrG * g + kCrB * bl + kChromaBias) >> (kShift + 2));
        }
    }
}

}  // namespace

struct VideoEncoder::State {
    VideoFormat format;
    int fd = -1;
    std::string writeError;  // the first failed write's reason, from the system

    std::unique_ptr<AVFormatContext, Freed<AVFormatContext, freeFormat>> container;
    AVIOContext* io = nullptr;
    std::unique_ptr<AVCodecContext, Freed<AVCodecContext, avcodec_free_context>> video;
    std::unique_ptr<AVCodecContext, Freed<AVCodecContext, avcodec_free_context>> audio;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    std::unique_ptr<AVFrame, Freed<AVFrame, av_frame_free>> sound;
    std::unique_ptr<AVPacket, Freed<AVPacket, av_packet_free>> packet;

    std::int64_t pictures = 0;
    std::deque<std::int16_t> pendingSound;  // interleaved, not yet encoded
    std::int64_t soundEncoded = 0;          // stereo frames

    // The run draws and converts the pictures; the encoding, the sound's
    // included, and the writing happen on a thread of their own, which takes
    // pictures and sound in the order they came, so the file is the same
    // as if each had been encoded at once.
    struct Work {
        AVFrame* picture = nullptr;  // one of `frames`, or else sound
        std::vector<std::int16_t> sound;
        bool last = false;           // close(): finish the file
    };
    // A few converted pictures in hand let the run go on while one is encoded.
    static constexpr std::size_t kPictures = 3;
    std::array<std::unique_ptr<AVFrame, Freed<AVFrame, av_frame_free>>, kPictures> frames;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Work> work;
    std::vector<AVFrame*> freeFrames;
    bool stopping = false;  // give up: the run failed or was stopped
    bool finished = false;  // the file is complete
    bool failedOnWorker = false;
    std::string workerReason;
    std::thread worker;

    ~State() {
        stopWorker();
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    void stopWorker() {
        if (!worker.joinable()) return;
        {
            std::lock_guard<std::mutex> held(lock);
            stopping = true;
        }
        changed.notify_all();
        worker.join();
    }

    static int writePacket(void* opaque, std::uint8_t* data, int size) {
        auto* s = static_cast<State*>(opaque);
        while (size > 0) {
            const ssize_t written = write(s->fd, data, static_cast<std::size_t>(size));
            if (written < 0) {
                if (errno == EINTR) continue;
                if (s->writeError.empty()) s->writeError = std::strerror(errno);
                return AVERROR(errno);
            }
            data += written;
            size -= static_cast<int>(written);
        }
        return 0;
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* s = static_cast<State*>(opaque);
        if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE) return fileSize(s->fd);
        const off_t at = lseek(s->fd, offset, whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : at;
    }

    static int openReadBack(AVFormatContext* container, AVIOContext** pb, const char*, int flags,
                            AVDictionary**) {
        if ((flags & AVIO_FLAG_WRITE) != 0) return AVERROR(EPERM);
        auto* s = static_cast<State*>(container->opaque);
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
        auto* reader = new ReadBack{s->fd, 0};
        *pb = avio_alloc_context(buffer, kIoBufferBytes, 0, reader, readBackPacket, nullptr,
                                 readBackSeek);
        if (buffer == nullptr || *pb == nullptr) {
            av_free(buffer);
            delete reader;
            return AVERROR(ENOMEM);
        }
        return 0;
    }

    static int closeReadBack(AVFormatContext*, AVIOContext* pb) {
        delete static_cast<ReadBack*>(pb->opaque);
        av_freep(&pb->buffer);
        avio_context_free(&pb);
        return 0;
    }

    // A failed call's reason: the system's word for a failed write, which
    // FFmpeg only passes on as a code, or else FFmpeg's own.
    bool failed(int code, const char* what, std::string& reason) const {
        if (code >= 0 && (io == nullptr || io->error >= 0) && writeError.empty()) return false;
        if (!writeError.empty())
            reason = writeError;
        else
            reason = std::string(what) + ": " + errorText(code < 0 ? code : io->error);
        return true;
    }

    // Hands every packet the encoder has ready to the container.
    bool drain(AVCodecContext* encoder, AVStream* stream, std::string& reason) {
        while (true) {
            const int got = avcodec_receive_packet(encoder, packet.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (failed(got, "encoding", reason)) return false;
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (failed(av_interleaved_write_frame(container.get(), packet.get()), "writing", reason))
                return false;
        }
    }

    bool encode(AVCodecContext* encoder, AVStream* stream, const AVFrame* frame, std::string& reason) {
        if (failed(avcodec_send_frame(encoder, frame), "encoding", reason)) return false;
        return drain(encoder, stream, reason);
    }

    // Encodes sound up to `limit` stereo frames, in whole encoder frames
    // unless `last`.
    bool encodeSound(std::int64_t limit, bool last, std::string& reason) {
        const int frameSize = audio->frame_size;
        while (true) {
            const std::int64_t available =
                std::min<std::int64_t>(limit - soundEncoded, static_cast<std::int64_t>(pendingSound.size() / 2));
            if (available <= 0 || (available < frameSize && !last)) return true;
            const int n = static_cast<int>(std::min<std::int64_t>(available, frameSize));
            if (failed(av_frame_make_writable(sound.get()), "sound frame", reason)) return false;
            sound->nb_samples = n;
            auto* left = reinterpret_cast<float*>(sound->data[0]);
            auto* right = reinterpret_cast<float*>(sound->data[1]);
            for (int i = 0; i < n; ++i) {
                left[i] = static_cast<float>(pendingSound[2 * static_cast<std::size_t>(i)]) / 32768.0f;
                right[i] = static_cast<float>(pendingSound[2 * static_cast<std::size_t>(i) + 1]) / 32768.0f;
            }
            pendingSound.erase(pendingSound.begin(), pendingSound.begin() + 2 * n);
            sound->pts = soundEncoded;
            soundEncoded += n;
            if (!encode(audio.get(), audioStream, sound.get(), reason)) return false;
        }
    }

    std::int64_t soundPerPicture() const { return format.sampleRate / format.framesPerSecond; }

    // One piece of work on the encoding thread.
    bool perform(Work& job, std::string& reason) {
        if (job.last) {
            if (!encodeSound(pictures * soundPerPicture(), true, reason) ||
                !encode(video.get(), videoStream, nullptr, reason) ||
                !encode(audio.get(), audioStream, nullptr, reason))
                return false;
            if (failed(av_write_trailer(container.get()), "MP4 index", reason)) return false;
            avio_flush(io);
            return !failed(0, "MP4 file", reason);
        }
        if (job.picture != nullptr) {
            job.picture->pts = pictures++;
            // The encoder keeps its own copy: the frame is free again once sent.
            const bool sent = encode(video.get(), videoStream, job.picture, reason);
            {
                std::lock_guard<std::mutex> held(lock);
                freeFrames.push_back(job.picture);
            }
            changed.notify_all();
            if (!sent) return false;
        } else {
            pendingSound.insert(pendingSound.end(), job.sound.begin(), job.sound.end());
        }
        return encodeSound(pictures * soundPerPicture(), false, reason);
    }

    void encodeAll() {
        pthread_setname_np(pthread_self(), "varn-video");
        while (true) {
            Work job;
            {
                std::unique_lock<std::mutex> held(lock);
                changed.wait(held, [&] { return stopping || !work.empty(); });
                if (stopping) return;
                job = std::move(work.front());
                work.pop_front();
            }
            std::string reason;
            const bool done = perform(job, reason);
            if (done && !job.last) continue;
            {
                std::lock_guard<std::mutex> held(lock);
                failedOnWorker = !done;
                finished = done;
                workerReason = reason;
            }
            changed.notify_all();
            return;
        }
    }

    // Queues `job` unless the encoding has failed; then its reason.
    bool hand(Work&& job, std::string& reason) {
        {
            std::lock_guard<std::mutex> held(lock);
            if (failedOnWorker) {
                reason = workerReason;
                return false;
            }
            work.push_back(std::move(job));
        }
        changed.notify_all();
        return true;
    }
};

VideoEncoder::VideoEncoder() = default;
VideoEncoder::~VideoEncoder() = default;

bool VideoEncoder::open(int fd, const VideoFormat& format, std::string& reason) {
    // The program speaks for itself in one line; the libraries stay quiet.
    av_log_set_level(AV_LOG_QUIET);
    if (format.width <= 0 || format.height <= 0 || format.width % 2 != 0 || format.height % 2 != 0) {
        reason = "a picture of " + std::to_string(format.width) + " x " + std::to_string(format.height) +
                 " pixels; 4:2:0 video needs even sides";
        return false;
    }
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.format = format;
    s.fd = fd;

    AVFormatContext* container = nullptr;
    if (s.failed(avformat_alloc_output_context2(&container, nullptr, "mp4", nullptr), "MP4 muxer", reason))
        return false;
    s.container.reset(container);
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    s.io = avio_alloc_context(buffer, kIoBufferBytes, 1, &s, nullptr, State::writePacket, State::seek);
    if (buffer == nullptr || s.io == nullptr) {
        av_free(buffer);
        reason = "out of memory";
        return false;
    }
    container->pb = s.io;
    container->flags |= AVFMT_FLAG_CUSTOM_IO;
    container->opaque = &s;
    container->io_open = State::openReadBack;
    container->io_close2 = State::closeReadBack;

    // H.264 through x264 where the library has it, else whichever encoder it offers.
    const AVCodec* videoCodec = avcodec_find_encoder_by_name("libx264");
    if (videoCodec == nullptr) videoCodec = avcodec_find_encoder(AV_CODEC_ID_H264);
    const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (videoCodec == nullptr || audioCodec == nullptr) {
        reason = std::string("this FFmpeg has no ") + (videoCodec == nullptr ? "H.264" : "AAC") + " encoder";
        return false;
    }

    s.video.reset(avcodec_alloc_context3(videoCodec));
    AVCodecContext* v = s.video.get();
    v->width = format.width;
    v->height = format.height;
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    v->time_base = AVRational{1, format.framesPerSecond};
    v->framerate = AVRational{format.framesPerSecond, 1};
    v->gop_size = kKeyframeInterval;
    // Tagged as converted below, so a player turns it back into the same colours.
    v->color_range = AVCOL_RANGE_MPEG;
    v->colorspace = AVCOL_SPC_BT709;
    v->color_primaries = AVCOL_PRI_BT709;
    v->color_trc = AVCOL_TRC_BT709;
    if ((container->oformat->flags & AVFMT_GLOBALHEADER) != 0) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(v->priv_data, "crf", kQuality, 0);
    // The quickest search: the cells are flat squares that a whole-block
    // prediction codes as well as a wide search would, at a tenth of the
    // time, and the visible waves change every cell every frame anyway.
    // CABAC is put back: it halves the file for a tenth more time.
    av_opt_set(v->priv_data, "preset", "ultrafast", 0);
    av_opt_set(v->priv_data, "coder", "cabac", 0);
    // Two frames encoded at once, whatever the machine: how the frames are
    // shared between threads shapes the stream, so a fixed number keeps the
    // file the same however many cores run it.
    v->thread_count = kVideoThreads;
    v->thread_type = FF_THREAD_FRAME;
    if (s.failed(avcodec_open2(v, videoCodec, nullptr), "H.264 encoder", reason)) return false;

    s.audio.reset(avcodec_alloc_context3(audioCodec));
    AVCodecContext* a = s.audio.get();
    a->sample_fmt = AV_SAMPLE_FMT_FLTP;
    a->sample_rate = format.sampleRate;
    a->time_base = AVRational{1, format.sampleRate};
    a->bit_rate = kAudioBitRate;
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&a->ch_layout, &stereo);
    if ((container->oformat->flags & AVFMT_GLOBALHEADER) != 0) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The quick coder and no mid/side search: the default search cost more
    // than the whole picture encoding of a still scene, and at this rate
    // left and right coded apart sound the same.
    av_opt_set(a->priv_data, "aac_coder", "fast", 0);
    av_opt_set_int(a->priv_data, "aac_ms", 0, 0);
    if (s.failed(avcodec_open2(a, audioCodec, nullptr), "AAC encoder", reason)) return false;

    s.videoStream = avformat_new_stream(container, nullptr);
    s.audioStream = avformat_new_stream(container, nullptr);
    if (s.videoStream == nullptr || s.audioStream == nullptr) {
        reason = "out of memory";
        return false;
    }
    if (s.failed(avcodec_parameters_from_context(s.videoStream->codecpar, v), "video stream", reason) ||
        s.failed(avcodec_parameters_from_context(s.audioStream->codecpar, a), "audio stream", reason))
        return false;
    s.videoStream->time_base = v->time_base;
    s.videoStream->avg_frame_rate = v->framerate;
    s.audioStream->time_base = a->time_base;

    s.sound.reset(av_frame_alloc());
    s.packet.reset(av_packet_alloc());
    if (s.sound == nullptr || s.packet == nullptr) {
        reason = "out of memory";
        return false;
    }
    for (auto& frame : s.frames) {
        frame.reset(av_frame_alloc());
        if (frame == nullptr) {
            reason = "out of memory";
            return false;
        }
        frame->format = v->pix_fmt;
        frame->width = v->width;
        frame->height = v->height;
        if (s.failed(av_frame_get_buffer(frame.get(), 0), "picture frame", reason)) return false;
        s.freeFrames.push_back(frame.get());
    }
    s.sound->format = a->sample_fmt;
    s.sound->sample_rate = a->sample_rate;
    s.sound->nb_samples = a->frame_size;
    av_channel_layout_copy(&s.sound->ch_layout, &a->ch_layout);
    if (s.failed(av_frame_get_buffer(s.sound.get(), 0), "sound frame", reason)) return false;

    AVDictionary* muxerOptions = nullptr;
    av_dict_set(&muxerOptions, "movflags", "+faststart", 0);
    const int header = avformat_write_header(container, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (s.failed(header, "MP4 header", reason)) return false;
    s.worker = std::thread([&s] { s.encodeAll(); });
    return true;
}

bool VideoEncoder::addPicture(const std::uint8_t* rgb, int stride, std::string& reason) {
    State& s = *state_;
    AVFrame* frame = nullptr;
    {
        std::unique_lock<std::mutex> held(s.lock);
        s.changed.wait(held, [&] { return s.failedOnWorker || !s.freeFrames.empty(); });
        if (s.failedOnWorker) {
            reason = s.workerReason;
            return false;
        }
        frame = s.freeFrames.back();
        s.freeFrames.pop_back();
    }
    // Should the encoder still hold the frame, it gets bytes of its own.
    if (const int made = av_frame_make_writable(frame); made < 0) {
        reason = "picture frame: " + errorText(made);
        return false;
    }
    rgbToYuv420(rgb, stride, s.format.width, s.format.height, *frame);
    return s.hand(State::Work{frame, {}, false}, reason);
}

bool VideoEncoder::addSound(const std::int16_t* samples, int frames, std::string& reason) {
    State& s = *state_;
    return s.hand(State::Work{nullptr, std::vector<std::int16_t>(samples, samples + 2 * static_cast<std::size_t>(frames)), false},
                  reason);
}

bool VideoEncoder::close(std::string& reason) {
    State& s = *state_;
    if (!s.hand(State::Work{nullptr, {}, true}, reason)) return false;
    {
        std::unique_lock<std::mutex> held(s.lock);
        s.changed.wait(held, [&] { return s.failedOnWorker || s.finished; });
        if (s.failedOnWorker) reason = s.workerReason;
    }
    s.worker.join();
    return s.finished;
}

}  // namespace varn::headless
