// The host's services to a control library: model registration, controls and their instance
// data, default processing, events and the host mode.
#include <algorithm>
#include <map>

#include "standin/names.hpp"

#include "standin/user.hpp"
#include "standin/vb_host_state.hpp"
#include "standin/window_records.hpp"

namespace vbhost {
namespace {

// Each model's window class, with how many registrations use it.
struct ModelClass {
    std::string name;
    HINSTANCE module;
    // One use per accepted registration. useModelClass starts it at 1, and releaseModelClass
    // unregisters the class when it falls to 0.
    unsigned users;
};

// A function-local static, built on first use. A pointer that findModelClass returns into this
// vector lasts only until the vector next grows or shrinks, so use it at once and don't store it.
std::vector<ModelClass>& modelClasses() {
    static std::vector<ModelClass> classes;
    return classes;
}

// The key is the name and the module together: two modules may each have a class of the same name,
// and these count as separate entries. The comparison of names ignores case.
ModelClass* findModelClass(const std::string& name, HINSTANCE module) {
    for (ModelClass& entry : modelClasses()) {
        if (entry.module == module && standin::sameIgnoringCase(entry.name, name)) {
            return &entry;
        }
    }
    return nullptr;
}

// Registers the window class on the first use of the name in this module and just counts later
// uses, so a second model of the same class keeps the style the first one set. Each success must
// be matched by one releaseModelClass, or the class stays registered.
bool useModelClass(const standin::ModelDescription& model, HINSTANCE module) {
    if (ModelClass* existing = findModelClass(model.className, module)) {
        ++existing->users;
        return true;
    }
    const WNDCLASS windowClass{
        .style = model.classStyle,
        .lpfnWndProc = &controlWindowProcedure,
        .cbClsExtra = 0,
        .cbWndExtra = 0,
        .hInstance = module,
        .hIcon = 0,
        .hCursor = 0,
        .hbrBackground = 0,
        .lpszMenuName = nullptr,
        .lpszClassName = model.className.c_str(),
    };
    // A refused class adds no entry, so the count never covers a class that failed to register.
    if (RegisterClass(&windowClass) == 0) {
        return false;
    }
    modelClasses().push_back(ModelClass{model.className, module, 1});
    return true;
}

// Gives back one use. With two registrations of a class, the first release takes the count from 2
// to 1 and returns; the second reaches 0 and unregisters. A name with no entry is ignored.
void releaseModelClass(const std::string& name, HINSTANCE module) {
    ModelClass* entry = findModelClass(name, module);
    if (entry == nullptr || --entry->users > 0) {
        return;
    }
    // This reads the name from the entry, so it has to come before the entry is erased.
    UnregisterClass(entry->name.c_str(), module);
    std::erase_if(modelClasses(), [entry](const ModelClass& each) { return &each == entry; });
}

// The width of a property's value in the instance data, or 0 for a type the host lacks.
std::size_t valueWidth(BYTE dataType) {
    switch (dataType) {
        case DT_HSZ:
            return sizeof(HSZ);
        case DT_SHORT:
            return sizeof(std::int16_t);
        case DT_ENUM:
            return 1;
        default:
            return 0;
    }
}

// A model whose data properties reach past its instance data would have the host write
// outside it: refuse the model instead.
bool fitsInstanceData(const standin::ModelDescription& model) {
    for (const standin::PropertyDescription& property : model.properties) {
        // Standard properties have no record and thus no offset, and a property with neither data
        // bit isn't moved through the instance data, so neither kind is measured.
        if (property.standard || (property.flags & (PF_fSetData | PF_fGetData)) == 0) {
            continue;
        }
        const std::size_t width = valueWidth(property.dataType);
        // The end of the value may equal the size but not pass it: a 2-byte DT_SHORT at offset 3
        // needs cbCtlExtra of at least 5. Types of width 0 aren't measured.
        if (width != 0 && property.offsetData + width > model.cbCtlExtra) {
            return false;
        }
    }
    return true;
}

}  // namespace

Host& host() {
    static Host state;
    return state;
}

// The top of the dispatch stack wins even when it is null, as it is while a control without a
// program is being called. The list of running programs counts only when no call is in progress.
ProgramRecord* currentProgram() {
    Host& state = host();
    if (!state.dispatching.empty()) {
        return state.dispatching.back();
    }
    return state.programs.empty() ? nullptr : state.programs.back();
}

// Dispatches nest: a handler that calls into another program's control pushes that program, and
// leaving the scope brings the former one back. The destructor pops blindly, so these objects must
// end in the reverse of their order of creation, as locals do.
Dispatch::Dispatch(ProgramRecord* program) {
    host().dispatching.push_back(program);
}
Dispatch::~Dispatch() {
    host().dispatching.pop_back();
}

ControlRecord* findControl(HCTL control) {
    auto found = host().controls.find(control);
    return found == host().controls.end() ? nullptr : found->second.get();
}

// Looks through the live controls, so a segment becomes free again as soon as finishControl has
// erased its control.
bool segmentInUse(WORD segment) {
    for (const auto& [handle, record] : host().controls) {
        if (segmentOf(handle) == segment) {
            return true;
        }
    }
    return false;
}

void noteMisuse() {
    ++host().misuses;
}

LONG callControl(ControlRecord& control, WORD message, WORD wordParam, LONG longParam) {
    // Everything needed from the record is read before the procedure starts. The procedure may
    // destroy the control, so nothing here may touch the record after the call returns.
    const PCTLPROC procedure = control.registration->description.controlProcedure;
    const Dispatch dispatch(control.program);
    return procedure(control.handle, control.window, message, wordParam, longParam);
}

LRESULT controlWindowProcedure(HWND window, UINT message, WPARAM wordParam, LPARAM longParam) {
    Host& state = host();
    auto bound = state.controlOfWindow.find(window);
    if (bound == state.controlOfWindow.end()) {
        // With no control waiting for a window, an unbound window belongs to nobody and gets the
        // default processing.
        if (state.controlBeingCreated == 0) {
            return DefWindowProc(window, message, wordParam, longParam);
        }
        // The first message of a new control's window, WM_NCCREATE, binds it to the control.
        ControlRecord* created = findControl(state.controlBeingCreated);
        // Cleared before the control procedure runs, so that another window of a model class
        // created while this message is handled isn't bound to the same control.
        state.controlBeingCreated = 0;
        if (created == nullptr) {
            return DefWindowProc(window, message, wordParam, longParam);
        }
        created->window = window;
        bound = state.controlOfWindow.emplace(window, created->handle).first;
    }
    // A copy of the handle, since the call below may destroy the control and with it the map entry
    // that the iterator points to.
    const HCTL handle = bound->second;
    ControlRecord* control = findControl(handle);
    if (control == nullptr) {
        return DefWindowProc(window, message, wordParam, longParam);
    }
    const LRESULT result = callControl(*control, message, wordParam, longParam);
    // The control procedure sees WM_NCDESTROY first, while its instance data still exists; only
    // then is the record dropped. If the control is already gone by now, finishControl does
    // nothing.
    if (message == WM_NCDESTROY) {
        finishControl(handle);
    }
    return result;
}

// Searches from the newest registration back, so a class registered twice resolves to the later
// model. A null program matches just the registrations made while no program ran.
std::shared_ptr<const Registration> findRegistration(const ProgramRecord* program,
                                                     std::string_view className) {
    const auto& registrations = host().registrations;
    for (auto entry = registrations.rbegin(); entry != registrations.rend(); ++entry) {
        if ((*entry)->program == program &&
            standin::sameIgnoringCase((*entry)->description.className, className)) {
            return *entry;
        }
    }
    return nullptr;
}

void dropRegistrations(const ProgramRecord* program, HINSTANCE module) {
    auto& registrations = host().registrations;
    for (auto entry = registrations.begin(); entry != registrations.end();) {
        const Registration& registration = **entry;
        if (registration.program == program && (module == 0 || registration.module == module)) {
            // Must precede the erase, because the class name is read from the registration.
            // Controls that share the registration keep it alive after it leaves the table.
            releaseModelClass(registration.description.className, registration.module);
            entry = registrations.erase(entry);
        } else {
            ++entry;
        }
    }
}

// Reached from WM_NCDESTROY and also directly from createControl and destroyControl, so it may be
// called for a handle that is already gone, and then returns without effect.
void finishControl(HCTL handle) {
    Host& state = host();
    auto found = state.controls.find(handle);
    if (found == state.controls.end()) {
        return;
    }
    ControlRecord& control = *found->second;
    if (control.window != 0) {
        state.controlOfWindow.erase(control.window);
    }
    if (control.program != nullptr) {
        std::erase(control.program->controls, handle);
    }
    // The record dies here and the reference to it with it, which is why the next step works from
    // the handle alone.
    state.controls.erase(found);
    // What the control left behind in its segment goes with it.
    freeSegmentStrings(segmentOf(handle));
}

}  // namespace vbhost

// The test hooks: only in the stand-in's test build, never in the one that is installed.
#if defined(MORVANE_STANDIN_HOOKS)
#include "standin/hooks/vb_program.hpp"

namespace standin {

std::vector<const MODEL*> registeredModels(HINSTANCE module) {
    std::vector<const MODEL*> models;
    for (const auto& registration : vbhost::host().registrations) {
        if (registration->module == module) {
            models.push_back(registration->model);
        }
    }
    return models;
}

void forgetRegisteredModels() {
    auto& registrations = vbhost::host().registrations;
    while (!registrations.empty()) {
        const vbhost::Registration& last = *registrations.back();
        // Released before the pop, as the reference points into the registration that the pop may
        // destroy.
        vbhost::releaseModelClass(last.description.className, last.module);
        registrations.pop_back();
    }
}

std::size_t handleMisuses() {
    return vbhost::host().misuses;
}

}  // namespace standin
#endif

extern "C" {

// Returns 1 once the model is in the table and 0 when it is refused. The checks come before the
// window class is touched, so a refused model leaves no class use behind.
BOOL VBRegisterModel(HANDLE module, MODEL* model) {
    auto description = standin::readModel(module, model);
    if (!description || description->controlProcedure == nullptr ||
        description->className.empty() || !vbhost::fitsInstanceData(*description)) {
        return 0;
    }
    // The description is still needed here for its class name and style; it is moved into the
    // registration afterwards.
    if (!vbhost::useModelClass(*description, module)) {
        return 0;
    }
    auto registration = std::make_shared<vbhost::Registration>();
    registration->module = module;
    registration->model = model;
    registration->description = std::move(*description);
    // Ties the model to the program on whose behalf the library is running. During VBINITCC that
    // is the program loading the library, and createControl later finds the class for that program
    // alone.
    registration->program = vbhost::currentProgram();
    vbhost::host().registrations.push_back(std::move(registration));
    return 1;
}

LPVOID VBDerefControl(HCTL control) {
    vbhost::ControlRecord* record = vbhost::findControl(control);
    if (record == nullptr) {
        vbhost::noteMisuse();
        return nullptr;
    }
    // Points into the record's own buffer and dies with the control. createControl allocates at
    // least one byte, so a control without instance data still gets a non-null pointer.
    return record->data.data();
}

LONG VBDefControlProc(HCTL control, HWND window, WORD message, WORD wordParam, LONG longParam) {
    // An unknown handle is counted, but the message is still processed below, since that needs
    // only the window.
    if (vbhost::findControl(control) == nullptr) {
        vbhost::noteMisuse();
    }
    // The host's own messages need nothing more from the host than their having been seen:
    // property values move by the data bits, not by the default processing.
    if (message >= VBM_HOSTMESSAGE) {
        return 0;
    }
    return DefWindowProc(window, message, wordParam, longParam);
}

ERR VBFireEvent(HCTL control, WORD event, LPVOID) {
    constexpr ERR InvalidProcedureCall = 5;
    vbhost::ControlRecord* record = vbhost::findControl(control);
    // The event is an index into the model's event list, standard entries included. With three
    // events, 0 to 2 are accepted and 3 counts as a misuse.
    if (record == nullptr || event >= record->registration->description.events.size()) {
        vbhost::noteMisuse();
        return InvalidProcedureCall;
    }
    vbhost::ProgramRecord* program = record->program;
    if (program != nullptr) {
        // Counted before the handler is looked up, so an event that nobody handles still shows in
        // eventCount.
        ++program->eventCounts[{control, event}];
    }
    auto handler = record->handlers.find(event);
    if (handler == record->handlers.end() || !handler->second) {
        return 0;
    }
    // The handler may change the control's handlers, or destroy it: call a copy.
    const standin::EventHandler call = handler->second;
    // The event's program stays current while the handler runs. The record isn't used after this,
    // as the handler may have destroyed it.
    const vbhost::Dispatch dispatch(program);
    call(control, event);
    return 0;
}

WORD VBGetMode(void) {
    const vbhost::ProgramRecord* program = vbhost::currentProgram();
    // 0 also stands for no current program at all.
    return program == nullptr ? 0 : static_cast<WORD>(program->mode);
}
}
