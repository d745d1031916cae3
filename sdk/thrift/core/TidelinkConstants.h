#pragma once

#include "interfaces/core/core_types.h"

#include <cstdint>
#include <string>

namespace tidelink::service {

// The stack's shared vocabulary: authentication levels, channel names,
// capability keys and the ids of its own services. Made once, never changed
// and never destroyed, so any thread may read it at any time.
struct TidelinkConstants {
    static const TidelinkConstants& get();

    int32_t authLevelNone = 0;
    int32_t authLevelGuest = 100;
    int32_t authLevelHousehold = 1000;
    int32_t authLevelAccount = 1337;

    std::string channelBp = "bp";
    std::string channelCp = "cp";
    std::string channelJp = "jp";
    std::string channelHqp = "hqp";
    std::string channelHrp = "hrp";
    std::string channelSjp = "sjp";
    std::string channelBt = "bt";
    std::string channelWfd = "wfd";
    std::string channelInet = "inet";
    std::string channelUdp = "udp";
    std::string channelProx = "prox";
    std::string channelCloud = "cloud";
    std::string channelDial = "dial";
    std::string channelSsdp = "ssdp";
    std::string channelUnx = "unx";
    std::string channelBinder = "binder";
    std::string channelMemory = "memory";
    std::string channelHttp = "http";

    std::string capabilityDisplayType = "dev.display.type";
    std::string displayTypeEink = "eink";
    std::string displayTypeLcd = "lcd";
    std::string capabilityDisplayResolutionWidth = "dev.display.res.w";
    std::string capabilityDisplayResolutionHeight = "dev.display.res.H";
    std::string capabilityDisplayPpi = "dev.display.ppi";
    std::string capabilityAudioSupport = "dev.audio.support";
    std::string capabilityKeyboardSupport = "dev.keyboard.support";
    std::string capabilityVideoSupport = "dev.video.support";
    std::string capabilityCdsSupport = "dev.cds.support";
    std::string capabilityCdsTypes = "dev.cds.types";
    std::string capabilityCdsVideoProtocols = "dev.cds.video.protocols";
    std::string capabilityCdsAudioProtocols = "dev.cds.audio.protocols";
    std::string capabilityCdsImageProtocols = "dev.cds.image.protocols";
    std::string capabilityDialServer = "dev.dial.server";
    std::string capabilityDeviceType = "dev.dovava.device.type";

    // sid "zove.reg", accessLevel 3, version 1, the sid's flag set.
    tidelink::service::Description registrarDescription;
    std::string registrarServiceId = "zove.reg";
    int32_t registrarAccessLevel = 3;
    int32_t registrarSecurity = 0;
    int32_t registrarVersion = 1;

    std::string endpointServiceId = "zove.endpoint";
    int32_t endpointAccessLevel = 3;

    std::string serviceUnknown = "SERVICE_UNKNOWN";

    std::string deviceManagerServiceId = "zove.dmgr";
    int16_t deviceManagerVersion = 2;
    int16_t deviceManagerMinSupportedVersion = 2;

private:
    TidelinkConstants();
};

// The keys under which a service's uuid and Description fields travel as
// flat JSON, in this order.
struct DescriptionKeyNames {
    static const DescriptionKeyNames& get();

    std::string uuid = "uuid";
    std::string sid = "sid";
    std::string accessLevel = "accessLevel";
    std::string security = "security";
    std::string flags = "flags";
    std::string version = "version";
    std::string appData = "appdata";

private:
    DescriptionKeyNames() = default;
};

} // namespace tidelink::service
