/*
 * Points the record that the engine's handlers use at the controls held as members of the same
 * window, so that a handler acting through the record changes the very objects a caller reads from
 * the window.
 */
#include "adapters/headless/window.h"

namespace tarnwic::headless {

// The initial states come from the member initialisers in the header; the body only stores
// addresses. These stay valid as long as the window lives in place, which is why it cannot be
// copied: a copied record would still point into the first window. A control added to the window
// needs its line here too.
Window::Window() {
    controls.waterfall = &waterfall;
    controls.hellPrevious = &hellPrevious;
    controls.hellCurrent = &hellCurrent;
    controls.waterfallSensitivity = &waterfallSensitivity;
    controls.displaySensitivity = &displaySensitivity;
    controls.samplingPhase = &samplingPhase;
    controls.sentData = &sentData;
    controls.callsignBox = &callsignBox;
    controls.transmitBuffer = &transmitBuffer;
    controls.otherStation = &otherStation;
    controls.pttPort = &pttPort;
    controls.bandwidth = &bandwidth;
    controls.txButton = &txButton;
    controls.cqButton = &cqButton;
    controls.qrzButton = &qrzButton;
    controls.macroButton = &macroButton;
    controls.cwIdButton = &cwIdButton;
    controls.setupPanel = &setupPanel;
    controls.setupMenu = &setupMenu;
    controls.automaticPhaseItem = &automaticPhaseItem;
    controls.matchedReceiverItem = &matchedReceiverItem;
    controls.diversityItem = &diversityItem;
    controls.receivedPageItem = &receivedPageItem;
    controls.logReceivedPageItem = &logReceivedPageItem;
    controls.recordAudioItem = &recordAudioItem;
    controls.playRecordingItem = &playRecordingItem;
    controls.readTextItem = &readTextItem;
    controls.textWindow = &textWindow;
    controls.stackRepeatsItem = &stackRepeatsItem;
    controls.expectedBeaconItem = &expectedBeaconItem;
    controls.stackWindow = &stackWindow;
    controls.pttMethodItem = &pttMethodItem;
    controls.soundDevicesItem = &soundDevicesItem;
    controls.receiveTimer = &receiveTimer;
    controls.refillTimer = &refillTimer;
    controls.captureTimer = &captureTimer;
}

}  // namespace tarnwic::headless
