#include "video_encoder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace varn::headless {

namespace {

constexpr int kIoBufferBytes = 1 << 16;
// A keyframe every two seconds: a player seeks within a short clip without
// decoding far, and the flat cells cost little to send again.
constexpr int kKeyframeInterval = 60;
// Low enough that the decoded cells keep their colours to within a few
// levels; a 10 s clip at four times the grid stays around a megabyte.
constexpr const char* kQuality = "16";
constexpr std::int64_t kAudioBitRate = 192000;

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
void freeSws(SwsContext** s) {
    sws_freeContext(*s);
    *s = nullptr;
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
    std::unique_ptr<SwsContext, Freed<SwsContext, freeSws>> toYuv;
    std::unique_ptr<AVFrame, Freed<AVFrame, av_frame_free>> picture;
    std::unique_ptr<AVFrame, Freed<AVFrame, av_frame_free>> sound;
    std::unique_ptr<AVPacket, Freed<AVPacket, av_packet_free>> packet;

    std::int64_t pictures = 0;
    std::deque<std::int16_t> pendingSound;  // interleaved, not yet encoded
    std::int64_t soundEncoded = 0;          // stereo frames

    ~State() {
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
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
    av_opt_set(v->priv_data, "preset", "fast", 0);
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

    s.toYuv.reset(sws_getContext(format.width, format.height, AV_PIX_FMT_RGB24, format.width,
                                 format.height, AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND,
                                 nullptr, nullptr, nullptr));
    if (s.toYuv == nullptr) {
        reason = "no RGB to YUV conversion";
        return false;
    }
    // Full-range RGB to limited-range BT.709, as the stream is tagged.
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(s.toYuv.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);

    s.picture.reset(av_frame_alloc());
    s.sound.reset(av_frame_alloc());
    s.packet.reset(av_packet_alloc());
    if (s.picture == nullptr || s.sound == nullptr || s.packet == nullptr) {
        reason = "out of memory";
        return false;
    }
    s.picture->format = v->pix_fmt;
    s.picture->width = v->width;
    s.picture->height = v->height;
    s.sound->format = a->sample_fmt;
    s.sound->sample_rate = a->sample_rate;
    s.sound->nb_samples = a->frame_size;
    av_channel_layout_copy(&s.sound->ch_layout, &a->ch_layout);
    if (s.failed(av_frame_get_buffer(s.picture.get(), 0), "picture frame", reason) ||
        s.failed(av_frame_get_buffer(s.sound.get(), 0), "sound frame", reason))
        return false;

    AVDictionary* muxerOptions = nullptr;
    av_dict_set(&muxerOptions, "movflags", "+faststart", 0);
    const int header = avformat_write_header(container, &muxerOptions);
    av_dict_free(&muxerOptions);
    return !s.failed(header, "MP4 header", reason);
}

bool VideoEncoder::addPicture(const std::uint8_t* rgb, int stride, std::string& reason) {
    State& s = *state_;
    if (s.failed(av_frame_make_writable(s.picture.get()), "picture frame", reason)) return false;
    const std::uint8_t* const source[1] = {rgb};
    const int sourceStride[1] = {stride};
    sws_scale(s.toYuv.get(), source, sourceStride, 0, s.format.height, s.picture->data,
              s.picture->linesize);
    s.picture->pts = s.pictures++;
    if (!s.encode(s.video.get(), s.videoStream, s.picture.get(), reason)) return false;
    return s.encodeSound(s.pictures * s.soundPerPicture(), false, reason);
}

bool VideoEncoder::addSound(const std::int16_t* samples, int frames, std::string& reason) {
    State& s = *state_;
    s.pendingSound.insert(s.pendingSound.end(), samples, samples + 2 * static_cast<std::size_t>(frames));
    return s.encodeSound(s.pictures * s.soundPerPicture(), false, reason);
}

bool VideoEncoder::close(std::string& reason) {
    State& s = *state_;
    if (!s.encodeSound(s.pictures * s.soundPerPicture(), true, reason) ||
        !s.encode(s.video.get(), s.videoStream, nullptr, reason) ||
        !s.encode(s.audio.get(), s.audioStream, nullptr, reason))
        return false;
    if (s.failed(av_write_trailer(s.container.get()), "MP4 index", reason)) return false;
    avio_flush(s.io);
    return !s.failed(0, "MP4 file", reason);
}

}  // namespace varn::headless
