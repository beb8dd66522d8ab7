// A Visual Basic program of the host stand-in: loads control libraries, creates controls and
// moves property values the way the model's records tell the host to.
#include "standin/vb_program.hpp"

#include "standin/loader.hpp"
#include "standin/names.hpp"
#include "standin/user.hpp"
#include "standin/vb_host_state.hpp"
#include "standin/vb_model.hpp"
#include "standin/vb_property_values.hpp"
#include "standin/window_records.hpp"

namespace standin {

struct VbProgram::State {
    // The host's tables, the dispatch stack, registrations and control records hold plain pointers
    // to this record. It must keep its address while the program runs, and end must take it out of
    // the tables before it is deleted.
    vbhost::ProgramRecord record;
};

namespace {

using InitEntry = BOOL (*)(WORD version, BOOL runTime);
using TermEntry = void (*)();

constexpr char FormClassName[] = "VBFormStandIn";
// Lies below 32, the lowest instance that loadControlLibrary accepts, so the form's class can't
// share its module with a control library.
constexpr HINSTANCE HostInstance = 0x0010;

LRESULT formWindowProcedure(HWND window, UINT message, WPARAM wordParam, LPARAM longParam) {
    return DefWindowProc(window, message, wordParam, longParam);
}

// The class is shared by the programs of the process: the first program registers it, and later
// ones find it and return.
void ensureFormClass() {
    if (isClassRegistered(FormClassName, HostInstance)) {
        return;
    }
    const WNDCLASS formClass{
        .style = 0,
        .lpfnWndProc = &formWindowProcedure,
        .cbClsExtra = 0,
        .cbWndExtra = 0,
        .hInstance = HostInstance,
        .hIcon = 0,
        .hCursor = 0,
        .hbrBackground = 0,
        .lpszMenuName = nullptr,
        .lpszClassName = FormClassName,
    };
    RegisterClass(&formClass);
}

}  // namespace

const char* describe(HostError error) {
    switch (error) {
        case HostError::None:
            return "no error";
        case HostError::LibraryNotFound:
            return "the control library cannot be loaded";
        case HostError::NoInitEntry:
            return "the library has no VBINITCC entry";
        case HostError::InitRefused:
            return "the library's VBINITCC refused to start";
        case HostError::NoSuchClass:
            return "no control of that class is registered";
        case HostError::CreationRefused:
            return "the control could not be created";
        case HostError::NoSuchControl:
            return "no such control";
        case HostError::NoSuchProperty:
            return "no such property";
        case HostError::NoSuchEvent:
            return "no such event";
        case HostError::ReadOnlyAtRunTime:
            return "property is read-only at run time";
        case HostError::NotSettable:
            return "property cannot be set";
        case HostError::NotReadable:
            return "property cannot be read";
        case HostError::TypeMismatch:
            return "type mismatch";
        case HostError::Overflow:
            return "overflow";
        case HostError::UnsupportedType:
            return "property type not supported by this host";
        case HostError::UnsupportedProperty:
            return "standard property not supported by this host";
        case HostError::ControlRefused:
            return "the control refused the property access";
    }
    // Reached for a value that is none of the enumerators above.
    return "unknown error";
}

VbProgram::VbProgram(HostMode mode, WORD hostVersion) : state_(new State) {
    state_->record.mode = mode;
    state_->record.version = hostVersion;
    // Has to come before CreateWindow, which needs the class.
    ensureFormClass();
    state_->record.form = CreateWindow(FormClassName, "Form1", WS_OVERLAPPED | WS_VISIBLE, 0, 0,
                                       400, 300, 0, 0, HostInstance, nullptr);
    // Added last, so the program becomes the current one for calls outside a dispatch only once
    // its form has been created.
    vbhost::host().programs.push_back(&state_->record);
}

VbProgram::~VbProgram() {
    // The state must outlive end, which destroys the controls and unloads the libraries through
    // it. After an explicit end this call returns at once.
    end();
    delete state_;
}

HostMode VbProgram::mode() const {
    return state_->record.mode;
}
WORD VbProgram::hostVersion() const {
    return state_->record.version;
}
HWND VbProgram::form() const {
    return state_->record.form;
}

// Loads the library and runs its VBINITCC, which is where it registers its models. The instance is
// remembered only on success, so end calls VBTERMCC just for libraries whose start succeeded.
HostResult<HINSTANCE> VbProgram::loadControlLibrary(const char* path) {
    vbhost::ProgramRecord& program = state_->record;
    if (program.ended) {
        return {HostError::LibraryNotFound, 0};
    }
    // Makes this program current before the library's code runs, so that VBRegisterModel ties the
    // models to it and VBGetMode answers with its mode.
    const vbhost::Dispatch dispatch(&program);
    const HINSTANCE instance = LoadLibrary(path);
    if (instance < 32) {
        return {HostError::LibraryNotFound, 0};
    }
    auto init = reinterpret_cast<InitEntry>(GetProcAddress(instance, "VBINITCC"));
    if (init == nullptr) {
        FreeLibrary(instance);
        return {HostError::NoInitEntry, 0};
    }
    const BOOL runTime = vbhost::isRunning(program.mode) ? 1 : 0;
    if (init(program.version, runTime) == 0) {
        // Registrations made before the refusal must go while the library is still loaded, as they
        // point to its models and control procedure.
        vbhost::dropRegistrations(&program, instance);
        FreeLibrary(instance);
        return {HostError::InitRefused, 0};
    }
    program.libraries.push_back(instance);
    return {HostError::None, instance};
}

// Picks a segment, enters the record in the host's table and then creates the window, whose first
// message binds it to the record. When it fails after that entry, finishControl takes the record
// out again.
HostResult<HCTL> VbProgram::createControl(std::string_view className, ControlPlacement placement) {
    vbhost::ProgramRecord& program = state_->record;
    auto registration = vbhost::findRegistration(&program, className);
    if (program.ended || registration == nullptr) {
        return {HostError::NoSuchClass, 0};
    }
    vbhost::Host& host = vbhost::host();
    WORD segment = 0;
    for (unsigned tries = 0; tries < 0x10000 && segment == 0; ++tries) {
        const WORD candidate = host.nextSegment;
        // Segments are handed out 8 apart, from 0x1000 up. After 0xFFF8 the sum wraps to 0 and the
        // check below starts again at 0x1000, so a candidate is never 0, which the loop uses for
        // "none found".
        host.nextSegment = static_cast<WORD>(host.nextSegment + 8);
        if (host.nextSegment < 0x1000) {
            host.nextSegment = 0x1000;
        }
        // After a wrap, candidates may belong to controls that still live. Sharing a segment would
        // give two controls one handle and let finishControl free the other's strings.
        if (!vbhost::segmentInUse(candidate)) {
            segment = candidate;
        }
    }
    if (segment == 0) {
        return {HostError::CreationRefused, 0};
    }
    // The segment goes in the high half and the fixed offset in the low half: segment 0x1000 gives
    // 0x10000010.
    const HCTL handle = (static_cast<HCTL>(segment) << 16) | vbhost::ControlOffset;
    // A reference into the registration; the local shared pointer keeps it valid even if the
    // control or the registration disappears during creation.
    const standin::ModelDescription& model = registration->description;

    auto control = std::make_unique<vbhost::ControlRecord>();
    control->handle = handle;
    control->program = &program;
    control->registration = registration;
    // Zero-filled, and at least one byte long, so that VBDerefControl has a non-null address to
    // return.
    control->data.assign(model.cbCtlExtra == 0 ? 1 : model.cbCtlExtra, 0);
    // Numbered per default name from 1. The count only grows, so destroying a control doesn't free
    // its number: after "Gauge1" and "Gauge2" comes "Gauge3", whichever of them are left.
    control->name = model.defaultName + std::to_string(++program.namesGiven[model.defaultName]);
    // Copied out because the record moves into the table and may be destroyed while CreateWindow
    // is still using the title.
    const std::string windowTitle = control->name;
    // The record must be in the table before CreateWindow, since the window procedure looks it up
    // during the window's first message.
    host.controls[handle] = std::move(control);
    program.controls.push_back(handle);

    // Controls may be created from within another control's creation. The former value is put back
    // afterwards, so the inner call doesn't disturb the outer one.
    const HCTL creatingBefore = host.controlBeingCreated;
    host.controlBeingCreated = handle;
    HWND window = 0;
    {
        const vbhost::Dispatch dispatch(&program);
        window = CreateWindow(model.className.c_str(), windowTitle.c_str(),
                              WS_CHILD | WS_VISIBLE | model.windowStyle, placement.left,
                              placement.top, placement.width, placement.height, program.form, 0,
                              registration->module, nullptr);
    }
    // Also clears the handle when creation failed before a message reached the window procedure;
    // otherwise the next unbound window of a model class would be taken for this control's.
    host.controlBeingCreated = creatingBefore;
    if (window == 0) {
        // A window refused during creation has already been finished by its WM_NCDESTROY.
        vbhost::finishControl(handle);
        return {HostError::CreationRefused, 0};
    }
    return {HostError::None, handle};
}

HostStatus VbProgram::destroyControl(HCTL control) {
    vbhost::ControlRecord* record = vbhost::findControl(control);
    // A control of another program is treated like an unknown one.
    if (record == nullptr || record->program != &state_->record) {
        return {HostError::NoSuchControl, {}};
    }
    const vbhost::Dispatch dispatch(&state_->record);
    // Normally DestroyWindow sends WM_NCDESTROY, and the window procedure finishes the control.
    // Without a window, or if the call fails, the record is dropped here, so the handle leaves the
    // program's list either way; the loop in end depends on that.
    if (record->window == 0 || DestroyWindow(record->window) == 0) {
        vbhost::finishControl(control);
    }
    return {};
}

bool VbProgram::isControl(HCTL control) const {
    const vbhost::ControlRecord* record = vbhost::findControl(control);
    return record != nullptr && record->program == &state_->record;
}

std::vector<HCTL> VbProgram::controls() const {
    // Returns a copy, so a caller can destroy controls while walking the list.
    return state_->record.controls;
}

HWND VbProgram::windowOf(HCTL control) const {
    return isControl(control) ? vbhost::findControl(control)->window : 0;
}

const ModelDescription* VbProgram::modelOf(HCTL control) const {
    // Points into the registration, which lives as long as the control or the host's table holds
    // it. Don't keep the pointer past the control.
    return isControl(control) ? &vbhost::findControl(control)->registration->description : nullptr;
}

std::optional<WORD> VbProgram::propertyIndex(HCTL control, std::string_view name) const {
    if (!isControl(control)) {
        return std::nullopt;
    }
    const auto& properties = vbhost::findControl(control)->registration->description.properties;
    for (const PropertyDescription& property : properties) {
        // Names compare without regard to case and the first match in list order wins. The empty
        // names of unknown standard codes are skipped, so an empty search text finds nothing.
        if (!property.name.empty() && sameIgnoringCase(property.name, name)) {
            return property.index;
        }
    }
    return std::nullopt;
}

HostStatus VbProgram::setProperty(HCTL control, std::string_view name, const PropertyValue& value) {
    if (!isControl(control)) {
        return {HostError::NoSuchControl, {}};
    }
    const auto index = propertyIndex(control, name);
    if (!index) {
        return {HostError::NoSuchProperty, {}};
    }
    return setProperty(control, *index, value);
}

// Standard properties go to setStandard. The others are checked against their flags, converted by
// storeValue and then announced to the control if it asks for the message. A failed check or
// conversion returns before the control procedure is called.
HostStatus VbProgram::setProperty(HCTL control, WORD index, const PropertyValue& value) {
    if (!isControl(control)) {
        return {HostError::NoSuchControl, {}};
    }
    vbhost::ControlRecord& record = *vbhost::findControl(control);
    const auto registration = record.registration;  // the record may go during the message
    const auto& properties = registration->description.properties;
    if (index >= properties.size()) {
        return {HostError::NoSuchProperty, {}};
    }
    const PropertyDescription& property = properties[index];
    const HostMode programMode = state_->record.mode;
    if (property.standard) {
        const vbhost::Dispatch dispatch(&state_->record);
        return vbhost::setStandard(record, property.standardCode, value, programMode);
    }
    // Applies to the model's own properties; for standard ones the mode is passed to setStandard
    // instead.
    if (vbhost::isRunning(programMode) && (property.flags & PF_fNoRuntimeW) != 0) {
        return {HostError::ReadOnlyAtRunTime, {}};
    }
    const bool setData = (property.flags & PF_fSetData) != 0;
    const bool setMessage = (property.flags & PF_fSetMsg) != 0;
    // One of the two bits is enough: data, message or both. With neither there is no way to hand
    // the value over.
    if (!setData && !setMessage) {
        return {HostError::NotSettable, {}};
    }

    const auto message = vbhost::storeValue(record, property, value, setData);
    if (!message) {
        return {message.error, {}};
    }
    LONG answer = 0;
    if (setMessage) {
        // Sent after storeValue has done its part. The control may destroy itself while handling
        // this, so the record must not be used from here on.
        answer = vbhost::callControl(record, VBM_SETPROPERTY, index, message.value.value);
    }
    // A temporary string has to last through the message that carries it and is destroyed only
    // afterwards, whatever the control answered.
    if (message.value.temporary != 0) {
        vbhost::destroyHostString(message.value.temporary);
    }
    // Without PF_fSetMsg the answer stays 0 and counts as success. A nonzero answer reports a
    // refusal, but nothing here puts an earlier value back.
    return {answer == 0 ? HostError::None : HostError::ControlRefused, {}};
}

HostResult<PropertyValue> VbProgram::getProperty(HCTL control, std::string_view name) {
    if (!isControl(control)) {
        return {HostError::NoSuchControl, {}};
    }
    const auto index = propertyIndex(control, name);
    if (!index) {
        return {HostError::NoSuchProperty, {}};
    }
    return getProperty(control, *index);
}

HostResult<PropertyValue> VbProgram::getProperty(HCTL control, WORD index) {
    if (!isControl(control)) {
        return {HostError::NoSuchControl, {}};
    }
    // Shares ownership of the registration, so that the property description stays valid if the
    // control goes during the message.
    const auto registration = vbhost::findControl(control)->registration;
    const auto& properties = registration->description.properties;
    if (index >= properties.size()) {
        return {HostError::NoSuchProperty, {}};
    }
    const PropertyDescription& property = properties[index];
    if (property.standard) {
        return vbhost::getStandard(*vbhost::findControl(control), property.standardCode);
    }
    // The value is read from the instance data at the end, so PF_fGetData is required even when
    // the control also takes the get message.
    if ((property.flags & PF_fGetData) == 0) {
        return {HostError::NotReadable, {}};
    }
    if (property.dataType != DT_HSZ && property.dataType != DT_SHORT &&
        property.dataType != DT_ENUM) {
        return {HostError::UnsupportedType, {}};
    }
    // The message comes before the read, which gives the control the chance to bring its instance
    // data up to date.
    if ((property.flags & PF_fGetMsg) != 0) {
        const LONG answer =
            vbhost::callControl(*vbhost::findControl(control), VBM_GETPROPERTY, index, 0);
        if (answer != 0) {
            return {HostError::ControlRefused, {}};
        }
        // The control procedure may have destroyed the control, so it is looked up again before
        // its data is read.
        if (!isControl(control)) {
            return {HostError::NoSuchControl, {}};
        }
    }
    return {HostError::None, vbhost::readValue(*vbhost::findControl(control), property)};
}

HostResult<std::string> VbProgram::getText(HCTL control, std::string_view name) {
    auto value = getProperty(control, name);
    if (!value) {
        return {value.error, {}};
    }
    return {HostError::None, vbhost::asText(std::move(value.value))};
}

HostResult<std::int32_t> VbProgram::getNumber(HCTL control, std::string_view name) {
    const auto value = getProperty(control, name);
    if (!value) {
        return {value.error, 0};
    }
    // The conversion's own result is returned, so the error can come from there as well as from
    // the reading.
    return vbhost::asNumber(value.value);
}

HostStatus VbProgram::onEvent(HCTL control, std::string_view eventName, EventHandler handler) {
    if (!isControl(control)) {
        return {HostError::NoSuchControl, {}};
    }
    for (const EventDescription& event :
         vbhost::findControl(control)->registration->description.events) {
        if (!event.name.empty() && sameIgnoringCase(event.name, eventName)) {
            // The handler is moved from inside the loop, which is sound because the function
            // returns straight away.
            return onEvent(control, event.index, std::move(handler));
        }
    }
    return {HostError::NoSuchEvent, {}};
}

HostStatus VbProgram::onEvent(HCTL control, WORD event, EventHandler handler) {
    if (!isControl(control)) {
        return {HostError::NoSuchControl, {}};
    }
    vbhost::ControlRecord& record = *vbhost::findControl(control);
    // The same limit as in VBFireEvent: an index beyond the model's list could not be fired.
    if (event >= record.registration->description.events.size()) {
        return {HostError::NoSuchEvent, {}};
    }
    // An empty handler removes the present one. Setting a handler replaces the former one, as
    // there is one per event.
    if (handler) {
        record.handlers[event] = std::move(handler);
    } else {
        record.handlers.erase(event);
    }
    return {};
}

// Asks only the program's own counts and doesn't need a live control, so events fired while a
// control was being destroyed can still be counted afterwards.
std::size_t VbProgram::eventCount(HCTL control, WORD event) const {
    const auto& counts = state_->record.eventCounts;
    auto found = counts.find({control, event});
    return found == counts.end() ? 0 : found->second;
}

std::size_t VbProgram::eventCount(HCTL control, std::string_view eventName) const {
    const vbhost::ControlRecord* record = vbhost::findControl(control);
    // Finding an event by name needs the control's model, so unlike the count by index this gives
    // 0 once the control is gone.
    if (record == nullptr) {
        return 0;
    }
    for (const EventDescription& event : record->registration->description.events) {
        if (!event.name.empty() && sameIgnoringCase(event.name, eventName)) {
            return eventCount(control, event.index);
        }
    }
    return 0;
}

// Calls the control procedure directly and not through the window procedure. A WM_NCDESTROY sent
// this way reaches the control but doesn't finish it.
LONG VbProgram::sendControlMessage(HCTL control, WORD message, WORD wordParam, LONG longParam) {
    if (!isControl(control)) {
        return 0;
    }
    return vbhost::callControl(*vbhost::findControl(control), message, wordParam, longParam);
}

HWND VbProgram::openPropertyPopup(HCTL control, WORD index) {
    const LONG answer = sendControlMessage(control, VBM_INITPROPPOPUP, index, 0);
    // The window handle is the low word of the answer: 0x00010234 names window 0x0234. An unknown
    // control answers 0 and so opens nothing.
    const HWND popup = LOWORD(static_cast<DWORD>(answer));
    if (popup == 0 || !IsWindow(popup)) {
        return 0;
    }
    // Keeps this program current while the popup is shown and its messages are handled, as
    // sendControlMessage's own dispatch has already ended.
    const vbhost::Dispatch dispatch(&state_->record);
    ShowWindow(popup, SW_SHOWNORMAL);
    pumpMessages();
    return popup;
}

// Shuts down in the order of dependence: controls first, while their procedures are still loaded,
// then VBTERMCC, the registrations, the libraries and last the form, which is the controls'
// parent. A second call does nothing.
void VbProgram::end() {
    vbhost::ProgramRecord& program = state_->record;
    if (program.ended) {
        return;
    }
    {
        // The inner block ends this dispatch before the program is taken off the host's list, so
        // the stack no longer points to it when the destructor deletes the state.
        const vbhost::Dispatch dispatch(&program);
        // Takes the front anew on each round, because destroyControl removes the handle from this
        // list and may remove others whose controls go with it.
        while (!program.controls.empty()) {
            destroyControl(program.controls.front());
        }
        // The last library loaded is ended first. This is a loop of its own, so every VBTERMCC
        // runs while all the program's libraries are still loaded.
        for (auto library = program.libraries.rbegin(); library != program.libraries.rend();
             ++library) {
            // The entry is optional: a library without VBTERMCC is simply freed later.
            if (auto term = reinterpret_cast<TermEntry>(GetProcAddress(*library, "VBTERMCC"))) {
                term();
            }
        }
        // Module 0 drops the registrations of every module. It comes before the libraries are
        // freed, so their window classes are unregistered while the modules are still there.
        vbhost::dropRegistrations(&program, 0);
        for (auto library = program.libraries.rbegin(); library != program.libraries.rend();
             ++library) {
            FreeLibrary(*library);
        }
        program.libraries.clear();
        DestroyWindow(program.form);
    }
    program.form = 0;
    // From now on loadControlLibrary and createControl refuse to work for this program.
    program.ended = true;
    std::erase(vbhost::host().programs, &program);
}

}  // namespace standin
