// The in-process server: the class factory, the DLL's entry points, and registration for the
// machine (regsvr32) or for the current user alone (regsvr32 /n /i:user, no administrator
// rights), each removing on the way out every key it writes on the way in.
#include <olectl.h>
#include <windows.h>

#include <string>

#include "tarnwell_object.hpp"

namespace morvane::com {

namespace {

// Holds no state or count of its own: references go to the server-wide count that DllCanUnloadNow
// reads.
class ClassFactory final : public IClassFactory {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        // Both accepted interfaces lead to the same pointer. The reference is taken here on the
        // caller's behalf, and any other iid leaves null behind.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // One factory for the life of the DLL; its references count as locks on the server.
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(++liveServerReferences());
    }
    // Deletes nothing at zero, because the factory has static storage. The number returned is the
    // count for the whole server, not for this factory.
    ULONG STDMETHODCALLTYPE Release() override {
        return static_cast<ULONG>(--liveServerReferences());
    }
    // The out pointer is cleared before the other checks, so a refusal for aggregation still
    // leaves the caller with null.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        return createTarnwell(iid, object);
    }
    // Each TRUE must be paired with one FALSE. The locks share a counter with AddRef and Release,
    // so a missing unlock keeps DllCanUnloadNow at S_FALSE.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock != FALSE) {
            ++liveServerReferences();
        } else {
            --liveServerReferences();
        }
        return S_OK;
    }
};

ClassFactory factory;

// Registration and removal both build their keys from these names, so after a change here, removal
// no longer finds keys written under the old name.
constexpr const wchar_t* ProgramId = L"Morvane.Tarnwell";
constexpr const wchar_t* VersionedProgramId = L"Morvane.Tarnwell.1";
constexpr const wchar_t* Description = L"Morvane Tarnwell DES control";
constexpr const wchar_t* LibraryDescription = L"Morvane: the Tarnwell DES control";
// The automation marshaller of oleaut32, for the dual interface and the events.
constexpr const wchar_t* AutomationMarshaller = L"{00020424-0000-0000-C000-000000000046}";
// Fixed at compile time by the pointer size. It names the subkey that holds this DLL's path under
// the type library, so the 32-bit and 64-bit builds can be registered side by side.
constexpr const wchar_t* Platform = sizeof(void*) == 8 ? L"win64" : L"win32";

// A GUID in braces takes 38 characters and its terminating zero one more, so 40 are enough.
std::wstring textOf(const GUID& guid) {
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

// Finds the module by the address of this very function, which gives the DLL's path and not that
// of the host program. The reference count is left alone, so there is no handle to free.
std::wstring modulePath() {
    HMODULE self = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&modulePath), &self);
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        // A return equal to the buffer size means the path was cut off, so only a smaller length
        // is complete. Otherwise the buffer doubles, from 260 to 520 and on, and the call is
        // repeated.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, and Software\Classes under it.
struct Scope {
    HKEY root;
    // Keeps its closing backslash, since the functions below append the key name directly.
    std::wstring classes = L"Software\\Classes\\";
};

// Creates the missing keys along the path, so callers need not write parents first. A null name
// sets the key's default value.
LSTATUS setValue(const Scope& scope, const std::wstring& key, const wchar_t* name,
                 const std::wstring& value) {
    HKEY opened = nullptr;
    LSTATUS status = RegCreateKeyExW(scope.root, (scope.classes + key).c_str(), 0, nullptr, 0,
                                     KEY_SET_VALUE, nullptr, &opened, nullptr);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // The size is in bytes and includes the terminating zero: "1.0" is stored as (3 + 1) * 2 = 8
    // bytes.
    status = RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(opened);
    return status;
}

// A key that is already gone counts as removed, so unregistering twice, or after a registration
// that stopped halfway, still succeeds.
LSTATUS removeTree(const Scope& scope, const std::wstring& key) {
    const LSTATUS status = RegDeleteTreeW(scope.root, (scope.classes + key).c_str());
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) {
        // RegDeleteTree empties the key; the key itself goes with RegDeleteKey.
        const LSTATUS removed = RegDeleteKeyW(scope.root, (scope.classes + key).c_str());
        return removed == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : removed;
    }
    return status;
}

// Removes `key` when it holds nothing: the CLSID, Interface and TypeLib keys that registering
// for a user whose classes held none had to make.
void removeIfEmpty(const Scope& scope, const wchar_t* key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(scope.root, (scope.classes + key).c_str(), 0, KEY_READ, &opened) !=
        ERROR_SUCCESS) {
        return;
    }
    // Both counts start at 1 so that a failed query reads as "not empty" and the key stays.
    DWORD subkeys = 1;
    DWORD values = 1;
    RegQueryInfoKeyW(opened, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                     nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(opened);
    if (subkeys == 0 && values == 0) {
        RegDeleteKeyW(scope.root, (scope.classes + key).c_str());
    }
}

// Access denied, code 5, becomes 0x80070005, for example.
HRESULT outcome(LSTATUS status) {
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

// Built on first use and then kept, relative to Scope::classes.
const std::wstring& classKey() {
    static const std::wstring key = L"CLSID\\" + textOf(TarnwellClassId);
    return key;
}
const std::wstring& libraryKey() {
    static const std::wstring key = L"TypeLib\\" + textOf(LibraryId);
    return key;
}
std::wstring interfaceKey(const GUID& iid) {
    return L"Interface\\" + textOf(iid);
}

// Declared ahead because registerIn calls it to roll back.
HRESULT unregisterIn(const Scope& scope);

// Stops at the first value that can't be written and calls unregisterIn, which clears the entries
// whether this call or an earlier one wrote them.
HRESULT registerIn(const Scope& scope) {
    const std::wstring path = modulePath();
    // Nothing has been written yet, so there is nothing to roll back.
    if (path.empty()) {
        return SELFREG_E_CLASS;
    }
    const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
    const std::wstring classId = textOf(TarnwellClassId);
    const std::wstring libraryId = textOf(LibraryId);
    struct Entry {
        std::wstring key;
        const wchar_t* name;
        std::wstring value;
    };
    // A null name stands for the key's default value. InprocServer32 appears twice because it
    // carries a second, named value, the threading model.
    const Entry entries[] = {
        {classKey(), nullptr, Description},
        {classKey() + L"\\InprocServer32", nullptr, path},
        {classKey() + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {classKey() + L"\\ProgID", nullptr, VersionedProgramId},
        {classKey() + L"\\VersionIndependentProgID", nullptr, ProgramId},
        {classKey() + L"\\TypeLib", nullptr, libraryId},
        {classKey() + L"\\Version", nullptr, L"1.0"},
        {ProgramId, nullptr, Description},
        {std::wstring(ProgramId) + L"\\CLSID", nullptr, classId},
        {std::wstring(ProgramId) + L"\\CurVer", nullptr, VersionedProgramId},
        {VersionedProgramId, nullptr, Description},
        {std::wstring(VersionedProgramId) + L"\\CLSID", nullptr, classId},
        {libraryKey() + L"\\1.0", nullptr, LibraryDescription},
        {libraryKey() + L"\\1.0\\0\\" + Platform, nullptr, path},
        {libraryKey() + L"\\1.0\\FLAGS", nullptr, L"0"},
        {libraryKey() + L"\\1.0\\HELPDIR", nullptr, folder},
        {interfaceKey(TarnwellInterfaceId), nullptr, L"ITarnwell"},
        {interfaceKey(TarnwellEventsId), nullptr, L"_TarnwellEvents"},
    };
    for (const Entry& entry : entries) {
        if (const LSTATUS status = setValue(scope, entry.key, entry.name, entry.value);
            status != ERROR_SUCCESS) {
            unregisterIn(scope);
            // Access denied keeps its own code so that the caller can tell missing rights from
            // other failures, which are all reported as SELFREG_E_CLASS.
            return status == ERROR_ACCESS_DENIED ? outcome(status) : SELFREG_E_CLASS;
        }
    }
    // The entries both interfaces have in common. A failure in this pass is reported as
    // SELFREG_E_TYPELIB, whatever its cause.
    for (const GUID* iid : {&TarnwellInterfaceId, &TarnwellEventsId}) {
        const std::wstring key = interfaceKey(*iid);
        for (const Entry& entry :
             {Entry{key + L"\\ProxyStubClsid32", nullptr, AutomationMarshaller},
              Entry{key + L"\\ProxyStubClsid", nullptr, AutomationMarshaller},
              Entry{key + L"\\TypeLib", nullptr, libraryId},
              Entry{key + L"\\TypeLib", L"Version", L"1.0"}}) {
            if (setValue(scope, entry.key, entry.name, entry.value) != ERROR_SUCCESS) {
                unregisterIn(scope);
                return SELFREG_E_TYPELIB;
            }
        }
    }
    return S_OK;
}

// Carries on after a failure so that as much as possible is removed, and returns the first error
// met.
HRESULT unregisterIn(const Scope& scope) {
    LSTATUS status = ERROR_SUCCESS;
    const auto remove = [&](const std::wstring& key) {
        const LSTATUS removed = removeTree(scope, key);
        if (status == ERROR_SUCCESS) {
            status = removed;
        }
    };
    remove(classKey());
    remove(ProgramId);
    remove(VersionedProgramId);
    // The type library's entry for this platform; the library and its interfaces go too unless
    // the DLL of the other platform is still registered under them.
    remove(libraryKey() + L"\\1.0\\0\\" + Platform);
    HKEY platforms = nullptr;
    // Stays 0 when the key can't be opened, and the library is then removed as well. With win32
    // and win64 both registered, removing one leaves a count of 1 and the shared keys stay.
    DWORD others = 0;
    if (RegOpenKeyExW(scope.root, (scope.classes + libraryKey() + L"\\1.0\\0").c_str(), 0, KEY_READ,
                      &platforms) == ERROR_SUCCESS) {
        RegQueryInfoKeyW(platforms, nullptr, nullptr, nullptr, &others, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr);
        RegCloseKey(platforms);
    }
    if (others == 0) {
        remove(libraryKey());
        remove(interfaceKey(TarnwellInterfaceId));
        remove(interfaceKey(TarnwellEventsId));
    }
    // Has to come last, since these parents can become empty only once the keys above are gone.
    // Where other software has entries under them, they stay.
    for (const wchar_t* parent : {L"CLSID", L"Interface", L"TypeLib"}) {
        removeIfEmpty(scope, parent);
    }
    return outcome(status);
}

}  // namespace

}  // namespace morvane::com

using morvane::com::Scope;

extern "C" {

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID classId, REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (!IsEqualCLSID(classId, morvane::com::TarnwellClassId)) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    // QueryInterface takes the reference that the caller must release.
    return morvane::com::factory.QueryInterface(iid, object);
}

HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return morvane::com::liveServerReferences() == 0 ? S_OK : S_FALSE;
}

HRESULT STDAPICALLTYPE DllRegisterServer() {
    return morvane::com::registerIn(Scope{HKEY_LOCAL_MACHINE});
}

HRESULT STDAPICALLTYPE DllUnregisterServer() {
    return morvane::com::unregisterIn(Scope{HKEY_LOCAL_MACHINE});
}

// regsvr32 /n /i:user (and /u /n /i:user) for the current user; /i alone or /i:machine for the
// machine, as DllRegisterServer.
HRESULT STDAPICALLTYPE DllInstall(BOOL install, LPCWSTR command) {
    // The command is compared without regard to case, and an unknown one is refused before the
    // registry is touched.
    HKEY root = nullptr;
    if (command == nullptr || *command == L'\0' || _wcsicmp(command, L"machine") == 0) {
        root = HKEY_LOCAL_MACHINE;
    } else if (_wcsicmp(command, L"user") == 0) {
        root = HKEY_CURRENT_USER;
    } else {
        return E_INVALIDARG;
    }
    return install != FALSE ? morvane::com::registerIn(Scope{root})
                            : morvane::com::unregisterIn(Scope{root});
}

}  // extern "C"
