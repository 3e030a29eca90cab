/*
 * Decodes a clip from start to end in one call and gathers what it finds in a DecodedClip.
 * decodeClip opens the file, picks the first video and the first audio stream, gives each a
 * decoder through openDecoder, then sends packets and empties the decoder after each one; toRgb
 * turns each video frame into bytes. The FFmpeg handles sit in small structs whose destructors
 * free them, so decodeClip can return at an early step. A failure is put as text in clip.error,
 * beside whatever was filled in before it.
 */
#include "mp4_reader.hpp"

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libswscale/swscale.h>
}

namespace varn::testing_support {

namespace {

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Closing a context that is still null does nothing, so an open that failed needs no special case.
struct Input {
    AVFormatContext* context = nullptr;
    ~Input() { avformat_close_input(&context); }
};
struct Decoder {
    AVCodecContext* context = nullptr;
    ~Decoder() { avcodec_free_context(&context); }
};
struct Frame {
    AVFrame* frame = av_frame_alloc();
    ~Frame() { av_frame_free(&frame); }
};
struct Packet {
    AVPacket* packet = av_packet_alloc();
    ~Packet() { av_packet_free(&packet); }
};

bool openDecoder(AVStream* stream, Decoder& decoder, std::string& error) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) {
        error = "no decoder for a stream";
        return false;
    }
    decoder.context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder.context, stream->codecpar);
    // When libavcodec skips samples at the start of a sound stream, it needs this time base to
    // move the frame's timestamp by the same amount.
    decoder.context->pkt_timebase = stream->time_base;
    const int opened = avcodec_open2(decoder.context, codec, nullptr);
    if (opened < 0) error = "cannot open a decoder: " + errorText(opened);
    return opened >= 0;
}

// The frame as full-range RGB, converted by the matrix and range it is tagged with.
std::vector<std::uint8_t> toRgb(const AVFrame* frame) {
    SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                     frame->width, frame->height, AV_PIX_FMT_RGB24,
                                     SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                     nullptr, nullptr);
    // A frame with any tag but BT.709, untagged ones included, is converted with the default
    // matrix, which is BT.601.
    const int matrix = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    const int* coefficients = sws_getCoefficients(matrix);
    // The third argument is the source range, the fifth asks for full range out. Brightness 0 and
    // 1 << 16, which is 1.0 in 16.16 fixed point, for contrast and saturation leave the picture as
    // it is.
    sws_setColorspaceDetails(sws, coefficients, frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                             coefficients, 1, 0, 1 << 16, 1 << 16);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(frame->width) * frame->height * 3);
    std::uint8_t* const out[1] = {rgb.data()};
    // Rows are packed without padding: a frame 100 wide has a stride of 300 bytes, which matches
    // the size of rgb.
    const int outStride[1] = {frame->width * 3};
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, out, outStride);
    sws_freeContext(sws);
    return rgb;
}

}  // namespace

DecodedClip decodeClip(const std::string& path) {
    DecodedClip clip;
    Input input;
    int result = avformat_open_input(&input.context, path.c_str(), nullptr, nullptr);
    if (result < 0) {
        clip.error = "cannot open " + path + ": " + errorText(result);
        return clip;
    }
    if ((result = avformat_find_stream_info(input.context, nullptr)) < 0) {
        clip.error = "no stream information: " + errorText(result);
        return clip;
    }
    int videoIndex = -1;
    int audioIndex = -1;
    for (unsigned i = 0; i < input.context->nb_streams; ++i) {
        const AVCodecParameters* p = input.context->streams[i]->codecpar;
        // The count goes up for each stream of the kind, but the index is set only when it reaches
        // 1. With the streams audio, video, video the indexes are 0 and 1, and videoStreams is 2.
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && ++clip.videoStreams == 1) videoIndex = static_cast<int>(i);
        if (p->codec_type == AVMEDIA_TYPE_AUDIO && ++clip.audioStreams == 1) audioIndex = static_cast<int>(i);
    }
    if (videoIndex < 0 || audioIndex < 0) {
        clip.error = "no video or no audio stream";
        return clip;
    }
    AVStream* video = input.context->streams[videoIndex];
    AVStream* audio = input.context->streams[audioIndex];
    clip.videoCodec = avcodec_get_name(video->codecpar->codec_id);
    clip.audioCodec = avcodec_get_name(audio->codecpar->codec_id);
    clip.width = video->codecpar->width;
    clip.height = video->codecpar->height;
    clip.frameRateNum = video->avg_frame_rate.num;
    clip.frameRateDen = video->avg_frame_rate.den;
    clip.timeBaseNum = video->time_base.num;
    clip.timeBaseDen = video->time_base.den;
    clip.sampleRate = audio->codecpar->sample_rate;
    clip.channels = audio->codecpar->ch_layout.nb_channels;

    Decoder videoDecoder;
    Decoder audioDecoder;
    if (!openDecoder(video, videoDecoder, clip.error) || !openDecoder(audio, audioDecoder, clip.error))
        return clip;

    Frame frame;
    Packet packet;
    // Takes every frame the decoder has ready.
    const auto receive = [&](Decoder& decoder, bool isVideo) {
        while (avcodec_receive_frame(decoder.context, frame.frame) == 0) {
            if (isVideo) {
                ++clip.frames;
                clip.framePts.push_back(frame.frame->best_effort_timestamp);
                clip.lastFrame = toRgb(frame.frame);
            } else if (frame.frame->format == AV_SAMPLE_FMT_FLTP && frame.frame->ch_layout.nb_channels == 2) {
                // Planar float keeps each channel in its own plane, so both sides grow by
                // nb_samples and stay equally long.
                const auto* l = reinterpret_cast<const float*>(frame.frame->data[0]);
                const auto* r = reinterpret_cast<const float*>(frame.frame->data[1]);
                clip.left.insert(clip.left.end(), l, l + frame.frame->nb_samples);
                clip.right.insert(clip.right.end(), r, r + frame.frame->nb_samples);
            } else {
                clip.error = "sound decoded in an unexpected layout";
            }
            av_frame_unref(frame.frame);
        }
    };
    // result is shared with the send below, which returns when negative, so after the loop it
    // holds the code that ended the reading.
    while ((result = av_read_frame(input.context, packet.packet)) >= 0) {
        const bool isVideo = packet.packet->stream_index == videoIndex;
        Decoder* decoder = isVideo ? &videoDecoder
                                   : packet.packet->stream_index == audioIndex ? &audioDecoder : nullptr;
        if (decoder != nullptr) {
            if ((result = avcodec_send_packet(decoder->context, packet.packet)) < 0) {
                clip.error = "a packet does not decode: " + errorText(result);
                return clip;
            }
            // Emptying the decoder after each packet leaves it ready to accept the next one.
            receive(*decoder, isVideo);
        }
        av_packet_unref(packet.packet);
    }
    if (result != AVERROR_EOF) clip.error = "reading stopped early: " + errorText(result);
    // A null packet tells the decoder that no more input comes, and it then hands out the frames
    // it held back for reordering. Without this the frame count could fall short and lastFrame
    // could be an earlier picture.
    avcodec_send_packet(videoDecoder.context, nullptr);
    receive(videoDecoder, true);
    avcodec_send_packet(audioDecoder.context, nullptr);
    receive(audioDecoder, false);
    return clip;
}

}  // namespace varn::testing_support
