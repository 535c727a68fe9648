#include "ofx_test_host.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>

// In the order the library's headers need one another.
#include "ofxPixels.h"
#include "ofxhBinary.h"
#include "ofxhPropertySuite.h"
#include "ofxhClip.h"
#include "ofxhParam.h"
#include "ofxhMemory.h"
#include "ofxhImageEffect.h"
#include "ofxhPluginAPICache.h"
#include "ofxhPluginCache.h"
#include "ofxhHost.h"
#include "ofxhImageEffectAPI.h"

namespace fx = OFX::Host;

size_t DepthBytes(const std::string& depth)
{
    return depth == kOfxBitDepthFloat ? 4 : depth == kOfxBitDepthShort ? 2 : 1;
}

namespace {

// What one rendering on one thread is handed and writes down.
struct ThreadRender {
    std::vector<uint8_t>* out = nullptr;
    RenderRecord* record = nullptr;
    OfxPointD scale{1, 1};
};
thread_local ThreadRender tRender;

struct Shared {
    HostClip clip;
    ParamKeys keys;
    std::atomic<long> made{0}, released{0};
    std::mutex frameLock;
    std::map<size_t, std::vector<uint8_t>> served;  // the clip's frames at the session's depth and scale
    mutable std::mutex messageLock;
    std::vector<std::string> messages;

    void Message(const char* type, const char* format, va_list args)
    {
        char text[1024];
        vsnprintf(text, sizeof text, format, args);
        std::lock_guard<std::mutex> guard(messageLock);
        messages.push_back(std::string(type) + ": " + text);
    }
};

class TestImage : public fx::ImageEffect::Image {
public:
    TestImage(fx::ImageEffect::ClipInstance& clip, Shared* shared, std::vector<uint8_t>* memory, bool owned,
              uint32_t width, uint32_t height, size_t pixelBytes, const std::string& field, const std::string& id)
        : fx::ImageEffect::Image(clip, tRender.scale.x, tRender.scale.y,
                                 // OpenFX counts rows from the bottom: the data is the last row of ours,
                                 // and each row lies a row's bytes before the one below it.
                                 memory->data() + size_t(height - 1) * width * pixelBytes,
                                 OfxRectI{0, 0, int(width), int(height)}, OfxRectI{0, 0, int(width), int(height)},
                                 -int(width * pixelBytes), field, id),
          shared_(shared), memory_(owned ? memory : nullptr)
    {
        ++shared_->made;
    }
    ~TestImage() override
    {
        ++shared_->released;
        delete memory_;
    }

private:
    Shared* shared_;
    std::vector<uint8_t>* memory_;
};

class TestClip : public fx::ImageEffect::ClipInstance {
public:
    TestClip(fx::ImageEffect::Instance* effect, fx::ImageEffect::ClipDescriptor& descriptor, Shared* shared)
        : fx::ImageEffect::ClipInstance(effect, descriptor), shared_(shared)
    {
    }

    const std::string& getUnmappedBitDepth() const override { return shared_->clip.depth; }
    const std::string& getUnmappedComponents() const override
    {
        static const std::string rgba(kOfxImageComponentRGBA);
        return rgba;
    }
    const std::string& getPremult() const override
    {
        static const std::string premult(kOfxImageUnPreMultiplied);
        return premult;
    }
    double getAspectRatio() const override { return 1.0; }
    double getFrameRate() const override { return isOutput() ? 25.0 : shared_->clip.rate; }
    void getFrameRange(double& first, double& last) const override
    {
        first = shared_->clip.start;
        double frames = shared_->clip.looped ? 1e7 : double(shared_->clip.frames.size());
        last = shared_->clip.start + (frames - 1) * 25.0 / shared_->clip.rate;
    }
    const std::string& getFieldOrder() const override { return shared_->clip.fieldOrder; }
    bool getConnected() const override { return true; }
    double getUnmappedFrameRate() const override { return getFrameRate(); }
    void getUnmappedFrameRange(double& first, double& last) const override { getFrameRange(first, last); }
    bool getContinuousSamples() const override { return false; }
    OfxRectD getRegionOfDefinition(OfxTime) const override
    {
        return OfxRectD{0, 0, double(Width()), double(Height())};
    }

    uint32_t Width() const { return uint32_t(shared_->clip.width * shared_->clip.scale); }
    uint32_t Height() const { return uint32_t(shared_->clip.height * shared_->clip.scale); }

    fx::ImageEffect::Image* getImage(OfxTime time, const OfxRectD*) override
    {
        const HostClip& clip = shared_->clip;
        std::string field = clip.fieldOrder == kOfxImageFieldNone ? kOfxImageFieldNone : kOfxImageFieldBoth;
        std::string depth = clip.depth;
        char timeText[32];
        snprintf(timeText, sizeof timeText, "%g", time);
        size_t pixelBytes = 4 * DepthBytes(depth);
        if (isOutput()) {
            if (!tRender.out)
                return nullptr;
            return new TestImage(*this, shared_, tRender.out, false, Width(), Height(), pixelBytes, field,
                                 std::string("out ") + timeText);
        }
        if (tRender.record)
            tRender.record->asked.push_back(time);
        double frames = (time - clip.start) * clip.rate / 25.0;
        long frame = long(floor(frames + 1e-6));
        if (clip.looped && frame >= 0)
            frame %= long(clip.frames.size());
        if (frame < 0 || size_t(frame) >= clip.frames.size() || fabs(time - clip.missingTime) < 1e-9)
            return nullptr;
        if (clip.wrongDepthAt == timeText) {
            // An image at another depth than the clip's, made for this fetch alone.
            std::string other = depth == kOfxBitDepthByte ? kOfxBitDepthShort : kOfxBitDepthByte;
            size_t otherBytes = 4 * DepthBytes(other);
            auto* memory = new std::vector<uint8_t>(size_t(Width()) * Height() * otherBytes);
            Promote(clip.frames[size_t(frame)], otherBytes / 4, memory->data());
            auto* image = new TestImage(*this, shared_, memory, true, Width(), Height(), otherBytes, field,
                                        std::string("source ") + timeText);
            image->setStringProperty(kOfxImageEffectPropPixelDepth, other);
            return image;
        }
        // Each frame is made at the session's depth and scale once, and lent
        // to every image of it, as a host's cache would.
        std::vector<uint8_t>* memory;
        {
            std::lock_guard<std::mutex> guard(shared_->frameLock);
            std::vector<uint8_t>& made = shared_->served[size_t(frame)];
            if (made.empty()) {
                made.resize(size_t(Width()) * Height() * pixelBytes);
                Promote(clip.frames[size_t(frame)], pixelBytes / 4, made.data());
            }
            memory = &made;
        }
        auto* image = new TestImage(*this, shared_, memory, false, Width(), Height(), pixelBytes, field,
                                    std::string("source ") + timeText);
        return image;
    }

private:
    // The frame at the session's scale, promoted to the sample size.
    void Promote(const std::vector<uint8_t>& frame, size_t sampleBytes, uint8_t* into) const
    {
        const HostClip& clip = shared_->clip;
        uint32_t width = Width(), height = Height();
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                for (uint32_t c = 0; c < 4; ++c) {
                    uint32_t fromX = uint32_t(x / clip.scale), fromY = uint32_t(y / clip.scale);
                    uint8_t v = frame[(size_t(fromY) * clip.width + fromX) * 4 + c];
                    size_t at = (size_t(y) * width + x) * 4 + c;
                    if (sampleBytes == 1) {
                        into[at] = v;
                    } else if (sampleBytes == 2) {
                        uint16_t wide = uint16_t(v * 257);
                        memcpy(into + at * 2, &wide, 2);
                    } else {
                        float f = float(v) / 255.0f;
                        memcpy(into + at * 4, &f, 4);
                    }
                }
    }

    Shared* shared_;
};

// An integer parameter keyed as ParamKeys says: each key's value holds until the next.
class TestInteger : public fx::Param::IntegerInstance {
public:
    TestInteger(fx::Param::Descriptor& descriptor, fx::Param::SetInstance* set, const std::map<double, int>* keys)
        : fx::Param::IntegerInstance(descriptor, set), keys_(keys)
    {
    }
    OfxStatus get(int& value) override { return get(0.0, value); }
    OfxStatus get(OfxTime time, int& value) override
    {
        value = getProperties().getIntProperty(kOfxParamPropDefault);
        if (keys_) {
            auto key = keys_->upper_bound(time + 1e-9);
            if (key != keys_->begin())
                value = std::prev(key)->second;
        }
        return kOfxStatOK;
    }
    OfxStatus set(int) override { return kOfxStatFailed; }
    OfxStatus set(OfxTime, int) override { return kOfxStatFailed; }

private:
    const std::map<double, int>* keys_;
};

class TestInstance : public fx::ImageEffect::Instance {
public:
    TestInstance(fx::ImageEffect::ImageEffectPlugin* plugin, fx::ImageEffect::Descriptor& descriptor,
                 const std::string& context, Shared* shared)
        : fx::ImageEffect::Instance(plugin, descriptor, context, false), shared_(shared)
    {
    }
    const std::string& getDefaultOutputFielding() const override { return shared_->clip.fieldOrder; }
    fx::ImageEffect::ClipInstance* newClipInstance(fx::ImageEffect::Instance*, fx::ImageEffect::ClipDescriptor* descriptor,
                                                   int) override
    {
        return new TestClip(this, *descriptor, shared_);
    }
    OfxStatus vmessage(const char* type, const char*, const char* format, va_list args) override
    {
        shared_->Message(type, format, args);
        return kOfxStatOK;
    }
    OfxStatus setPersistentMessage(const char* type, const char* id, const char* format, va_list args) override
    {
        return vmessage(type, id, format, args);
    }
    OfxStatus clearPersistentMessage() override { return kOfxStatOK; }
    void getProjectSize(double& x, double& y) const override { x = shared_->clip.width, y = shared_->clip.height; }
    void getProjectOffset(double& x, double& y) const override { x = y = 0; }
    void getProjectExtent(double& x, double& y) const override { getProjectSize(x, y); }
    double getProjectPixelAspectRatio() const override { return 1.0; }
    double getEffectDuration() const override { return double(shared_->clip.frames.size()); }
    double getFrameRate() const override { return 25.0; }
    double getFrameRecursive() const override { return 0.0; }
    void getRenderScaleRecursive(double& x, double& y) const override { x = y = shared_->clip.scale; }
    fx::Param::Instance* newParam(const std::string& name, fx::Param::Descriptor& descriptor) override
    {
        if (descriptor.getType() != kOfxParamTypeInteger)
            return nullptr;
        auto keys = shared_->keys.find(name);
        return new TestInteger(descriptor, this, keys == shared_->keys.end() ? nullptr : &keys->second);
    }
    OfxStatus editBegin(const std::string&) override { return kOfxStatOK; }
    OfxStatus editEnd() override { return kOfxStatOK; }
    void progressStart(const std::string&, const std::string&) override {}
    void progressEnd() override {}
    bool progressUpdate(double) override { return true; }
    double timeLineGetTime() override { return 0.0; }
    void timeLineGotoTime(double) override {}
    void timeLineGetBounds(double& t1, double& t2) override
    {
        t1 = 0;
        t2 = double(shared_->clip.frames.size());
    }

private:
    Shared* shared_;
};

// The host as the plug-in sees it: an editor that renders frames in any
// order, tiles, proxies and fields, on several threads.
class TestHost : public fx::ImageEffect::Host {
public:
    // The session whose instance is made next.
    Shared* shared_ = nullptr;

    TestHost()
    {
        _properties.setStringProperty(kOfxPropName, "com.tolvaneth.testhost");
        _properties.setStringProperty(kOfxPropLabel, "Test host");
        _properties.setIntProperty(kOfxImageEffectHostPropIsBackground, 1);
        _properties.setIntProperty(kOfxImageEffectPropSupportsMultiResolution, 1);
        _properties.setIntProperty(kOfxImageEffectPropSupportsTiles, 1);
        _properties.setIntProperty(kOfxImageEffectPropTemporalClipAccess, 1);
        _properties.setStringProperty(kOfxImageEffectPropSupportedComponents, kOfxImageComponentRGBA, 0);
        _properties.setStringProperty(kOfxImageEffectPropSupportedContexts, kOfxImageEffectContextFilter, 0);
        _properties.setIntProperty(kOfxImageEffectPropSupportsMultipleClipDepths, 0);
        _properties.setIntProperty(kOfxImageEffectPropSupportsMultipleClipPARs, 0);
        _properties.setIntProperty(kOfxImageEffectPropSetableFrameRate, 0);
        _properties.setIntProperty(kOfxImageEffectPropSetableFielding, 0);
        _properties.setIntProperty(kOfxParamHostPropMaxParameters, -1);
    }
    fx::ImageEffect::Instance* newInstance(void*, fx::ImageEffect::ImageEffectPlugin* plugin,
                                           fx::ImageEffect::Descriptor& descriptor, const std::string& context) override
    {
        return new TestInstance(plugin, descriptor, context, shared_);
    }
    fx::ImageEffect::Descriptor* makeDescriptor(fx::ImageEffect::ImageEffectPlugin* plugin) override
    {
        return new fx::ImageEffect::Descriptor(plugin);
    }
    fx::ImageEffect::Descriptor* makeDescriptor(const fx::ImageEffect::Descriptor& root,
                                                fx::ImageEffect::ImageEffectPlugin* plugin) override
    {
        return new fx::ImageEffect::Descriptor(root, plugin);
    }
    fx::ImageEffect::Descriptor* makeDescriptor(const std::string& bundlePath,
                                                fx::ImageEffect::ImageEffectPlugin* plugin) override
    {
        return new fx::ImageEffect::Descriptor(bundlePath, plugin);
    }
    OfxStatus vmessage(const char* type, const char*, const char* format, va_list args) override
    {
        shared_->Message(type, format, args);
        return kOfxStatOK;
    }
    OfxStatus setPersistentMessage(const char* type, const char* id, const char* format, va_list args) override
    {
        return vmessage(type, id, format, args);
    }
    OfxStatus clearPersistentMessage() override { return kOfxStatOK; }
};

// The library keeps one plug-in cache for the process; the host and its
// image effect cache are made once with it, on the first session.
struct HostLibrary {
    TestHost host;
    fx::ImageEffect::PluginCache effects{host};
    explicit HostLibrary(const std::string& pluginPath)
    {
        // OFX_PLUGIN_PATH is searched first, so the bundle under test wins
        // over any installed one.
#ifdef _WIN32
        _putenv_s("OFX_PLUGIN_PATH", pluginPath.c_str());
#else
        setenv("OFX_PLUGIN_PATH", pluginPath.c_str(), 1);
#endif
        fx::PluginCache* cache = fx::PluginCache::getPluginCache();
        effects.registerInCache(*cache);
        cache->scanPluginFiles();
    }
};

class Session : public OfxTestSession {
public:
    Shared shared;
    fx::ImageEffect::ImageEffectPlugin* plugin = nullptr;
    std::unique_ptr<fx::ImageEffect::Instance> instance;
    bool rendering = false;

    ~Session() override
    {
        if (rendering)
            instance->endRenderAction(0, double(shared.clip.frames.size()), 1, false, Scale(), false, false);
        instance.reset();
    }

    OfxPointD Scale() const { return OfxPointD{shared.clip.scale, shared.clip.scale}; }
    TestClip* Output() const { return static_cast<TestClip*>(instance->getClip(kOfxImageEffectOutputClipName)); }
    uint32_t Width() const override { return Output()->Width(); }
    uint32_t Height() const override { return Output()->Height(); }

    RenderRecord Render(double time, const char* field, const OfxRectI& window, std::vector<uint8_t>* out) override
    {
        RenderRecord record;
        out->resize(size_t(Width()) * Height() * 4 * DepthBytes(shared.clip.depth));
        tRender = ThreadRender{out, &record, Scale()};
        record.status = instance->renderAction(time, field, window, Scale(), false, false, false);
        tRender = ThreadRender{};
        return record;
    }

    std::vector<double> FramesNeeded(double time) override
    {
        fx::ImageEffect::RangeMap ranges;
        std::vector<double> times;
        if (instance->getFrameNeededAction(time, ranges) != kOfxStatOK)
            return times;
        for (auto& clipRanges : ranges)
            for (const OfxRangeD& range : clipRanges.second)
                for (double t = range.min; t <= range.max + 1e-9; t += 1.0)
                    times.push_back(t);
        return times;
    }

    HostCounts Counts() const override { return HostCounts{shared.made.load(), shared.released.load()}; }
    std::vector<std::string> Messages() const override
    {
        std::lock_guard<std::mutex> guard(shared.messageLock);
        return shared.messages;
    }
    std::string EffectString(const char* property, int index) const override
    {
        return plugin->getDescriptor().getProps().getStringProperty(property, index);
    }
    int EffectInt(const char* property, int index) const override
    {
        return plugin->getDescriptor().getProps().getIntProperty(property, index);
    }
    std::vector<std::string> ParamNames() const override
    {
        std::vector<std::string> names;
        for (fx::Param::Descriptor* param : instance->getDescriptor().getParamList())
            names.push_back(param->getName());
        return names;
    }
    int ParamInt(const std::string& param, const char* property) const override
    {
        return instance->getDescriptor().getParams().at(param)->getProperties().getIntProperty(property);
    }
    std::string ParamString(const std::string& param, const char* property) const override
    {
        return instance->getDescriptor().getParams().at(param)->getProperties().getStringProperty(property);
    }
    int PluginVersion(int which) const override
    {
        return which == 0 ? plugin->getVersionMajor() : plugin->getVersionMinor();
    }
};

}  // namespace

std::unique_ptr<OfxTestSession> OpenSession(const std::string& pluginPath, const std::string& identifier,
                                            const HostClip& clip, const ParamKeys& keys, std::string* error)
{
    static HostLibrary library(pluginPath);
    auto session = std::make_unique<Session>();
    session->shared.clip = clip;
    session->shared.keys = keys;
    session->plugin = library.effects.getPluginById(identifier);
    if (!session->plugin) {
        *error = "no plug-in " + identifier + " in " + pluginPath;
        return nullptr;
    }
    std::string binary = session->plugin->getBinary()->getFilePath();
    if (binary.compare(0, pluginPath.size(), pluginPath) != 0) {
        *error = identifier + " was found in " + binary + ", not under " + pluginPath;
        return nullptr;
    }
    library.host.shared_ = &session->shared;
    session->instance.reset(session->plugin->createInstance(kOfxImageEffectContextFilter, nullptr));
    if (!session->instance) {
        *error = "the plug-in made no filter instance";
        return nullptr;
    }
    if (session->instance->createInstanceAction() != kOfxStatOK || !session->instance->getClipPreferences()) {
        *error = "the instance was not created";
        return nullptr;
    }
    OfxStatus begun = session->instance->beginRenderAction(0, double(clip.frames.size()), 1, false, session->Scale(),
                                                           false, false);
    if (begun != kOfxStatOK && begun != kOfxStatReplyDefault) {
        *error = "begin render failed";
        return nullptr;
    }
    session->rendering = true;
    return session;
}
