/*
 * Puts a COM automation object around TarnwellCore: it converts BSTR and VARIANT arguments to
 * bytes, calls the core, and converts the results back. A core status other than MV_OK becomes an
 * HRESULT with error information through finish and raise. Late-bound calls enter by Invoke, which
 * hands them to the type information, and that calls the same ITarnwell methods early-bound
 * clients use. The core reports faults through a callback that fires the event at every connected
 * sink, and those handlers may call back into the object in the middle of a method. Property sets
 * return S_OK whatever the core made of the value, so their outcome is read from Status or the
 * Fault event.
 */
#include "tarnwell_object.hpp"

#include <olectl.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "morvane/cipher.h"

namespace morvane::com {

// The TarnwellObject constructor adds one and the destructor takes it away. The counter is atomic
// because objects may be made and released on different threads.
std::atomic<long>& liveServerReferences() {
    static std::atomic<long> count{0};
    return count;
}

namespace {

// A string's bytes in the ANSI code page, as a Visual Basic Declare passes a String, followed
// by `terminators` zero bytes; and back.
template <typename Bytes>
Bytes ansiOf(BSTR text, std::size_t terminators = 0) {
    // A null BSTR has length 0 and is treated as an empty string. Passing the length explicitly,
    // rather than -1, keeps zero characters inside the string.
    const auto length = static_cast<int>(SysStringLen(text));
    // The first call only measures. An empty string skips it, since WideCharToMultiByte fails for
    // a length of 0.
    const int size =
        length == 0 ? 0
                    : WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    // The whole buffer starts as zeros and the conversion writes only `size` bytes, so the
    // terminators stay in place: "AB" with one terminator gives 41 42 00.
    Bytes bytes(static_cast<std::size_t>(std::max(size, 0)) + terminators, '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_ACP, 0, text, length, bytes.data(), size, nullptr, nullptr);
    }
    return bytes;
}

// Key text from a String argument, converted straight into the secret holder.
SecretText keyTextOf(BSTR text) {
    // The conversion writes directly into a vector with the secret allocator, so no ordinary
    // std::string ever holds the key text.
    SecretText held;
    held = ansiOf<std::vector<char, SecretAllocator<char>>>(text, 1);
    return held;
}

BSTR stringOfAnsi(std::string_view bytes) {
    // MultiByteToWideChar fails for a size of 0. Returning an allocated empty string also matters
    // to answer, which takes a null BSTR to mean that memory ran out.
    if (bytes.empty()) {
        return SysAllocStringLen(L"", 0);
    }
    const auto size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(length));
    if (text != nullptr) {
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, text, length);
    }
    return text;
}

// A String of key text for the caller; the wide copy made on the way is wiped.
BSTR keyStringOf(std::string_view text) {
    // Each character is widened on its own, without the code page, which is enough for hexadecimal
    // digits. An empty key still gives an allocated empty BSTR, not null.
    Secret<std::vector<wchar_t, SecretAllocator<wchar_t>>> wide;
    wide.value.assign(text.begin(), text.end());
    return SysAllocStringLen(wide.value.data(), static_cast<UINT>(wide.value.size()));
}

// Ownership of `made` passes to the caller through `result`. A null string is stored as it is and
// reported as lack of memory.
HRESULT answer(BSTR made, BSTR* result) {
    *result = made;
    return made != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Script engines pass variables as a VARIANT that refers to another VARIANT, possibly several
// deep. The result refers into the caller's own storage, so it is good only as long as the
// argument is.
const VARIANT& unwrapped(const VARIANT& value) {
    const VARIANT* inner = &value;
    while (V_VT(inner) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(inner) != nullptr) {
        inner = V_VARIANTREF(inner);
    }
    return *inner;
}

// Missing still goes on to the core, as a null source that yields status 103. Refused stops at the
// COM layer with a type mismatch, and the core is not called.
enum class BufferArgument { Bytes, Missing, Refused };

// The element type of an array argument, VT_UI1 for anything else.
VARTYPE elementOf(const VARIANT& argument) {
    // transformBuffer uses this to answer in the shape it was asked in: an array of Variants (type
    // 0x200C) gives VT_VARIANT, and a Byte array (0x2011) gives VT_UI1.
    const VARTYPE type = V_VT(&unwrapped(argument));
    return (type & VT_ARRAY) != 0 && (type & VT_TYPEMASK) == VT_VARIANT ? VT_VARIANT : VT_UI1;
}

// The bytes of a Byte array (or, from a script, an array of numbers 0 to 255). Empty and Null
// are no source at all, as a null pointer was to MVENCRYPTBUFFER.
BufferArgument bytesOfArray(const VARIANT& argument, std::vector<std::uint8_t>& bytes) {
    const VARIANT& value = unwrapped(argument);
    const VARTYPE type = V_VT(&value);
    // An optional argument that a caller leaves out arrives as VT_ERROR, so it counts as missing
    // too.
    if (type == VT_EMPTY || type == VT_NULL || type == VT_ERROR) {
        return BufferArgument::Missing;
    }
    if ((type & VT_ARRAY) == 0) {
        return BufferArgument::Refused;
    }
    // An array passed by reference holds a pointer to the SAFEARRAY pointer, so it needs one more
    // step.
    SAFEARRAY* array = (type & VT_BYREF) != 0 ? *V_ARRAYREF(&value) : V_ARRAY(&value);
    if (array == nullptr) {
        return BufferArgument::Missing;
    }
    // The mask strips the array and by-reference flags: a Byte array by reference is 0x6011, which
    // leaves 0x11, VT_UI1.
    const VARTYPE element = type & VT_TYPEMASK;
    if (SafeArrayGetDim(array) != 1 || (element != VT_UI1 && element != VT_VARIANT)) {
        return BufferArgument::Refused;
    }
    // The lower bound plays no part, because the data is read from its first element: an array
    // dimensioned 1 To 8 gives the same 8 bytes as one dimensioned 0 To 7. An array with no
    // elements gives empty Bytes, which is not the same as Missing.
    const ULONG count = array->rgsabound[0].cElements;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) {
        return BufferArgument::Refused;
    }
    bool accepted = true;
    bytes.assign(count, 0);
    for (ULONG i = 0; i < count && accepted; ++i) {
        if (element == VT_UI1) {
            bytes[i] = static_cast<const std::uint8_t*>(data)[i];
            continue;
        }
        VARIANT number;
        VariantInit(&number);
        // Converting to VT_UI1 also checks the range: 255 passes, while 256 overflows, ends the
        // loop and has the whole array refused. The caller's element is left alone, as the
        // converted number goes into a separate VARIANT.
        accepted =
            SUCCEEDED(VariantChangeType(&number, &static_cast<VARIANT*>(data)[i], 0, VT_UI1));
        bytes[i] = accepted ? V_UI1(&number) : 0;
        VariantClear(&number);
    }
    // Reached on refusal as well, since the loop ends without returning. An array left locked
    // could not be resized or destroyed by its owner.
    SafeArrayUnaccessData(array);
    return accepted ? BufferArgument::Bytes : BufferArgument::Refused;
}

// A Byte array; or, for a script that gave an array of Variants (which VBScript and JScript
// can index, and a Byte array they cannot), an array of Variants that each hold a Byte.
HRESULT arrayOfBytes(const std::vector<std::uint8_t>& bytes, VARTYPE element, VARIANT* result) {
    // The new array starts at index 0 with zeroed elements, so Variant elements are already
    // VT_EMPTY and can be given a type below without being cleared first.
    SAFEARRAY* array = SafeArrayCreateVector(element, 0, static_cast<ULONG>(bytes.size()));
    if (array == nullptr) {
        return E_OUTOFMEMORY;
    }
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) {
        SafeArrayDestroy(array);
        return E_OUTOFMEMORY;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (element == VT_UI1) {
            static_cast<std::uint8_t*>(data)[i] = bytes[i];
        } else {
            VARIANT& item = static_cast<VARIANT*>(data)[i];
            V_VT(&item) = VT_UI1;
            V_UI1(&item) = bytes[i];
        }
    }
    SafeArrayUnaccessData(array);
    // The result is written only once the array is complete, so a failure above leaves it as the
    // caller set it, which in transformBuffer is empty.
    V_VT(result) = static_cast<VARTYPE>(VT_ARRAY | element);
    V_ARRAY(result) = array;
    return S_OK;
}

std::wstring wideOf(const char* text) {
    return std::wstring(text, text + std::strlen(text));
}

// Key text that a caller passes as anything but a String (a script's variable by reference, a
// number): the String is made of it here rather than inside oleaut32's Invoke, so that it is
// wiped before it is freed. A String is passed on as it is, without a copy.
class KeyTextArgument {
  public:
    // Leaves given_ at the caller's parameters unless the call sets or passes key text in a single
    // argument that is not already a String. If no String can be made of it, the original
    // parameters also go through, and the type information's own Invoke decides on the error.
    KeyTextArgument(DISPID id, WORD flags, DISPPARAMS* parameters) : given_(parameters) {
        const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
        const bool call = (flags & DISPATCH_METHOD) != 0;
        // These are dispatch ids, so they must stay in step with the type library. In ITarnwell's
        // property order, 4, 5 and 7 are the places of CipherKey, InitVector and RandomKey.
        const bool keyText =
            (put && (id == 4 || id == 5 || id == 7)) || (call && (id == 25 || id == 26));
        if (!keyText || parameters == nullptr || parameters->cArgs != 1 ||
            V_VT(&parameters->rgvarg[0]) == VT_BSTR) {
            return;
        }
        VariantInit(&text_);
        const VARIANT& value = unwrapped(parameters->rgvarg[0]);
        if (V_VT(&value) == VT_BSTR) {
            // The BSTR is borrowed from the caller: owned_ stays false, so the destructor neither
            // wipes nor frees it.
            V_VT(&text_) = VT_BSTR;
            V_BSTR(&text_) = V_BSTR(&value);
        } else if (V_VT(&value) == (VT_BSTR | VT_BYREF)) {
            V_VT(&text_) = VT_BSTR;
            V_BSTR(&text_) = *V_BSTRREF(&value);
        } else if (SUCCEEDED(VariantChangeType(&text_, const_cast<VARIANT*>(&value), 0, VT_BSTR))) {
            owned_ = true;
        } else {
            return;
        }
        // Copying the whole structure keeps the named-argument list, which marks the value of a
        // property put. Only the argument pointer is changed, to the String held here, so this
        // object must outlive the Invoke that uses it.
        converted_ = *parameters;
        converted_.rgvarg = &text_;
        given_ = &converted_;
    }
    ~KeyTextArgument() {
        if (owned_ && V_BSTR(&text_) != nullptr) {
            // Must come before SysFreeString, which gives up the memory with its contents. The
            // length is in bytes: 16 digits take 32.
            SecureZeroMemory(V_BSTR(&text_), SysStringByteLen(V_BSTR(&text_)));
            SysFreeString(V_BSTR(&text_));
        }
    }
    KeyTextArgument(const KeyTextArgument&) = delete;
    KeyTextArgument& operator=(const KeyTextArgument&) = delete;

    DISPPARAMS* parameters() const { return given_; }

  private:
    DISPPARAMS* given_;
    DISPPARAMS converted_ = {};
    VARIANT text_ = {};
    bool owned_ = false;
};

}  // namespace

HRESULT createTarnwell(REFIID iid, void** object) {
    wchar_t path[MAX_PATH + 1] = {};
    HMODULE self = nullptr;
    // Finds the module that contains this function rather than the host program, since the type
    // library is read from that module's own file. The reference count is unchanged, so there is
    // no handle to free.
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&createTarnwell), &self);
    if (GetModuleFileNameW(self, path, MAX_PATH) == 0) {
        return E_FAIL;
    }
    ITypeLib* library = nullptr;
    // REGKIND_NONE loads the library without writing anything to the registry.
    if (const HRESULT loaded = LoadTypeLibEx(path, REGKIND_NONE, &library); FAILED(loaded)) {
        return loaded;
    }
    auto* made = new (std::nothrow) TarnwellObject(library);
    // The object's constructor took its own reference, so this one can go even if the allocation
    // failed.
    library->Release();
    if (made == nullptr) {
        return E_OUTOFMEMORY;
    }
    const HRESULT asked = made->QueryInterface(iid, object);
    // Gives up the reference the object was created with. After a successful query the caller's
    // reference keeps it alive; after a failed one this destroys it.
    made->Release();
    return asked;
}

// Takes its own reference to the type library. If the library does not describe the interface,
// typeInfo_ stays null: the object still exists, but Invoke and GetIDsOfNames answer E_UNEXPECTED.
TarnwellObject::TarnwellObject(ITypeLib* library)
    : library_(library), core_([this] { fireFault(); }) {
    library_->AddRef();
    library_->GetTypeInfoOfGuid(TarnwellInterfaceId, &typeInfo_);
    ++liveServerReferences();
}

TarnwellObject::~TarnwellObject() {
    for (auto& [cookie, sink] : sinks_) {
        sink->Release();
    }
    if (typeInfo_ != nullptr) {
        typeInfo_->Release();
    }
    library_->Release();
    --liveServerReferences();
}

// A request for IUnknown gets the ITarnwell pointer whichever of the object's interfaces it came
// through, as COM compares those pointers to tell whether two interfaces belong to one object. The
// casts matter, because each base has its own table and its own address within the object.
HRESULT TarnwellObject::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
        IsEqualIID(iid, TarnwellInterfaceId)) {
        *object = static_cast<ITarnwell*>(this);
    } else if (IsEqualIID(iid, IID_IConnectionPointContainer)) {
        *object = static_cast<IConnectionPointContainer*>(this);
    } else if (IsEqualIID(iid, IID_IConnectionPoint)) {
        *object = static_cast<IConnectionPoint*>(this);
    } else if (IsEqualIID(iid, IID_IProvideClassInfo) || IsEqualIID(iid, IID_IProvideClassInfo2)) {
        *object = static_cast<IProvideClassInfo2*>(this);
    } else if (IsEqualIID(iid, IID_ISupportErrorInfo)) {
        *object = static_cast<ISupportErrorInfo*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG TarnwellObject::AddRef() {
    return ++references_;
}

// Out of line: a caller that holds a reference of its own sees no deletion it could run into.
[[gnu::noinline]] ULONG TarnwellObject::Release() {
    // The count is kept in a local variable because references_ no longer exists after the
    // deletion.
    const ULONG left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT TarnwellObject::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = typeInfo_ != nullptr ? 1 : 0;
    return S_OK;
}

HRESULT TarnwellObject::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
    if (info == nullptr) {
        return E_POINTER;
    }
    *info = nullptr;
    if (index != 0 || typeInfo_ == nullptr) {
        return DISP_E_BADINDEX;
    }
    // The caller receives a reference of its own and releases it.
    typeInfo_->AddRef();
    *info = typeInfo_;
    return S_OK;
}

HRESULT TarnwellObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (typeInfo_ == nullptr) {
        return E_UNEXPECTED;
    }
    return DispGetIDsOfNames(typeInfo_, names, count, ids);
}

// Lets the type information unpack the arguments and call the ITarnwell method, then turns the
// failure that raise noted in lastError_ into the exception a late-bound caller receives.
HRESULT TarnwellObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* parameters,
                               VARIANT* result, EXCEPINFO* exception, UINT* argumentError) {
    if (typeInfo_ == nullptr) {
        return E_UNEXPECTED;
    }
    // Kept alive through a Fault handler that lets go of the last reference.
    AddRef();
    // A Fault handler may call the object again from inside this call: each call through
    // IDispatch keeps its own error, and gives back the one of the call it is nested in.
    const HRESULT enclosing = std::exchange(lastError_, S_OK);
    KeyTextArgument keyText(id, flags, parameters);
    HRESULT invoked = typeInfo_->Invoke(static_cast<ITarnwell*>(this), id, flags,
                                        keyText.parameters(), result, exception, argumentError);
    // Takes this call's error and restores that of the call around it. If a handler running inside
    // EncryptBuffer makes a failing call through Invoke, that error is reported to the handler and
    // does not reach the result of EncryptBuffer.
    const HRESULT failed = std::exchange(lastError_, enclosing);
    // A method that succeeded leaves nothing to report, whatever a handler's calls left; one
    // that failed raised its error after every Fault handler it caused had run.
    if (FAILED(invoked) && FAILED(failed)) {
        // The method's own error, as the exception a script's On Error sees.
        if (exception != nullptr) {
            // A description already in the exception is kept. Otherwise the one saved by raise is
            // used, so the caller gets the status name and meaning instead of a bare code.
            if (invoked != DISP_E_EXCEPTION || exception->bstrDescription == nullptr) {
                SysFreeString(exception->bstrSource);
                SysFreeString(exception->bstrDescription);
                SysFreeString(exception->bstrHelpFile);
                *exception = EXCEPINFO{};
                exception->bstrSource = SysAllocString(L"Morvane.Tarnwell");
                exception->bstrDescription = SysAllocString(lastDescription_.c_str());
            }
            // EXCEPINFO carries its code in either wCode or scode, and the other must be 0. Status
            // 103 arrives here as scode 0x80040067.
            exception->wCode = 0;
            exception->scode = failed;
            invoked = DISP_E_EXCEPTION;
        } else {
            invoked = failed;
        }
    }
    Release();
    return invoked;
}

void TarnwellObject::fireFault() {
    // The sinks are copied, each with an extra reference, before any is called. A handler may
    // connect or disconnect sinks, which would upset a loop running over sinks_ itself, and the
    // reference keeps a sink alive if it is disconnected before its turn.
    std::vector<IDispatch*> listeners;
    for (auto& [cookie, sink] : sinks_) {
        sink->AddRef();
        listeners.push_back(sink);
    }
    for (IDispatch* sink : listeners) {
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        sink->Invoke(FaultEventId, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr,
                     nullptr, nullptr);
        sink->Release();
    }
}

// Records an error in two places: lastError_ and lastDescription_ for Invoke, and the thread's
// error object for callers that use the interface directly. It returns the code, so a method can
// end with it. Failing to make the error object loses only the text, not the code.
HRESULT TarnwellObject::raise(HRESULT code, const wchar_t* description) {
    lastError_ = code;
    lastDescription_ = description;
    ICreateErrorInfo* made = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&made))) {
        made->SetGUID(TarnwellInterfaceId);
        made->SetSource(const_cast<LPOLESTR>(L"Morvane.Tarnwell"));
        made->SetDescription(const_cast<LPOLESTR>(description));
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(made->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
            SetErrorInfo(0, info);
            info->Release();
        }
        made->Release();
    }
    return code;
}

// Turns a core status into the method's result: 0 gives S_OK, and another status goes into the low
// 16 bits of an interface error, so 117 (0x75) becomes 0x80040075. A transform without an instance
// returns 114 unposted, with no Fault, so there this error is the caller's notice.
HRESULT TarnwellObject::finish(int status) {
    if (status == MV_OK) {
        return S_OK;
    }
    const std::wstring description = L"Morvane.Tarnwell: " + wideOf(mv_error_name(status)) + L" (" +
                                     std::to_wstring(status) + L"): " +
                                     wideOf(mv_error_meaning(status));
    return raise(MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, status), description.c_str());
}

// For arguments that can't be converted at all. The core is not involved, so Status keeps its
// earlier value and no Fault event is fired.
HRESULT TarnwellObject::refuse(HRESULT code, const wchar_t* description) {
    return raise(code, description);
}

HRESULT TarnwellObject::get_DESMode(short* value) {
    return value == nullptr ? E_POINTER : (*value = core_.desMode(), S_OK);
}
HRESULT TarnwellObject::put_DESMode(short value) {
    core_.setDesMode(value);
    return S_OK;
}
HRESULT TarnwellObject::get_BlockSize(short* value) {
    return value == nullptr ? E_POINTER : (*value = core_.blockSize(), S_OK);
}
HRESULT TarnwellObject::put_BlockSize(short value) {
    core_.setBlockSize(value);
    return S_OK;
}
HRESULT TarnwellObject::get_BufferSize(short* value) {
    return value == nullptr ? E_POINTER : (*value = core_.bufferSize(), S_OK);
}
HRESULT TarnwellObject::put_BufferSize(short value) {
    core_.setBufferSize(value);
    return S_OK;
}
HRESULT TarnwellObject::get_CipherKey(BSTR* value) {
    return value == nullptr ? E_POINTER : answer(keyStringOf(core_.cipherKey()), value);
}
// The key text lives in a secret holder for the length of the call. Key text the core rejects
// still gives S_OK here, as with the other property sets.
HRESULT TarnwellObject::put_CipherKey(BSTR value) {
    const SecretText text = keyTextOf(value);
    core_.setCipherKey(text.view());
    return S_OK;
}
HRESULT TarnwellObject::get_InitVector(BSTR* value) {
    return value == nullptr ? E_POINTER : answer(keyStringOf(core_.initVector()), value);
}
HRESULT TarnwellObject::put_InitVector(BSTR value) {
    const SecretText text = keyTextOf(value);
    core_.setInitVector(text.view());
    return S_OK;
}
HRESULT TarnwellObject::get_ParityCheck(short* value) {
    return value == nullptr ? E_POINTER : (*value = core_.parityCheck(), S_OK);
}
HRESULT TarnwellObject::put_ParityCheck(short value) {
    core_.setParityCheck(value);
    return S_OK;
}
// The core makes a new key during this call, so two reads in a row are not expected to match.
HRESULT TarnwellObject::get_RandomKey(BSTR* value) {
    return value == nullptr ? E_POINTER : answer(keyStringOf(core_.readRandomKey()), value);
}
HRESULT TarnwellObject::put_RandomKey(BSTR value) {
    const SecretText text = keyTextOf(value);
    core_.setRandomKey(text.view());
    return S_OK;
}
HRESULT TarnwellObject::get_Handle(short* value) {
    return value == nullptr ? E_POINTER : (*value = core_.handle(), S_OK);
}
HRESULT TarnwellObject::get_Status(short* value) {
    return value == nullptr ? E_POINTER : (*value = core_.status(), S_OK);
}
HRESULT TarnwellObject::get_Version(BSTR* value) {
    return value == nullptr ? E_POINTER : answer(stringOfAnsi(core_.version()), value);
}

// Shared by EncryptBuffer and DecryptBuffer. The result is set to empty before anything can fail,
// so a caller that gets an error finds no leftover value in it.
HRESULT TarnwellObject::transformBuffer(Direction direction, const VARIANT& data, VARIANT* result) {
    if (result == nullptr) {
        return E_POINTER;
    }
    VariantInit(result);
    std::vector<std::uint8_t> in;
    const BufferArgument kind = bytesOfArray(data, in);
    if (kind == BufferArgument::Refused) {
        return refuse(DISP_E_TYPEMISMATCH, L"Morvane.Tarnwell: the data is not a Byte array");
    }
    std::vector<std::uint8_t> out;
    const int status =
        core_.transformBuffer(direction, kind == BufferArgument::Bytes ? &in : nullptr, out);
    // The error is built before the buffers are wiped, and there is no early return from here on,
    // so both are wiped whether or not the transform succeeded.
    HRESULT made = finish(status);
    if (status == MV_OK) {
        made = arrayOfBytes(out, elementOf(data), result);
    }
    wipeHeld(in);
    wipeHeld(out);
    return made;
}

HRESULT TarnwellObject::EncryptBuffer(VARIANT data, VARIANT* result) {
    return transformBuffer(Direction::Encrypt, data, result);
}
HRESULT TarnwellObject::DecryptBuffer(VARIANT data, VARIANT* result) {
    return transformBuffer(Direction::Decrypt, data, result);
}

// Works on the string's bytes in the ANSI code page, so BufferSize counts bytes rather than
// characters; in a double-byte code page one character may count as two.
HRESULT TarnwellObject::transformString(Direction direction, BSTR text, BSTR* result) {
    if (result == nullptr) {
        return E_POINTER;
    }
    *result = nullptr;
    auto in = ansiOf<std::string>(text);
    std::string out;
    const int status = core_.transformString(direction, in, out);
    HRESULT made = finish(status);
    if (status == MV_OK) {
        made = answer(stringOfAnsi(out), result);
    }
    wipeHeld(in);
    wipeHeld(out);
    return made;
}

HRESULT TarnwellObject::EncryptString(BSTR text, BSTR* result) {
    return transformString(Direction::Encrypt, text, result);
}
HRESULT TarnwellObject::DecryptString(BSTR text, BSTR* result) {
    return transformString(Direction::Decrypt, text, result);
}

HRESULT TarnwellObject::Reset() {
    return finish(core_.reset());
}

// The answer is False until the core says otherwise. bool is converted explicitly because
// VARIANT_TRUE is -1, not 1.
HRESULT TarnwellObject::WeakKey(BSTR keyText, VARIANT_BOOL* weak) {
    if (weak == nullptr) {
        return E_POINTER;
    }
    *weak = VARIANT_FALSE;
    const SecretText text = keyTextOf(keyText);
    bool isWeak = false;
    const int status = core_.weakKey(text.view(), isWeak);
    *weak = isWeak ? VARIANT_TRUE : VARIANT_FALSE;
    return finish(status);
}

HRESULT TarnwellObject::SetKeyParity(BSTR keyText, BSTR* result) {
    if (result == nullptr) {
        return E_POINTER;
    }
    *result = nullptr;
    const SecretText text = keyTextOf(keyText);
    SecretText withParity;
    const int status = core_.setKeyParity(text.view(), withParity);
    if (status != MV_OK) {
        return finish(status);
    }
    return answer(keyStringOf(withParity.view()), result);
}

// With the PKCS #7 tail in ECB or CBC, 16 digits of data (8 bytes) become 16 bytes, returned as 32
// digits.
HRESULT TarnwellObject::EncryptHex(BSTR hexData, BSTR* hexCipher) {
    if (hexCipher == nullptr) {
        return E_POINTER;
    }
    *hexCipher = nullptr;
    std::optional<std::vector<std::uint8_t>> in = bytesOfHex(ansiOf<std::string>(hexData));
    if (!in) {
        return refuse(E_INVALIDARG, L"Morvane.Tarnwell: the data is not hexadecimal text");
    }
    std::vector<std::uint8_t> out;
    const int status = core_.transformMessage(Direction::Encrypt, *in, out);
    // The plain bytes are wiped before the status is looked at, so the error path is covered too.
    wipeHeld(*in);
    if (status != MV_OK) {
        return finish(status);
    }
    return answer(stringOfAnsi(hexOf(out)), hexCipher);
}

HRESULT TarnwellObject::DecryptHex(BSTR hexCipher, BSTR* hexData) {
    if (hexData == nullptr) {
        return E_POINTER;
    }
    *hexData = nullptr;
    const std::optional<std::vector<std::uint8_t>> in = bytesOfHex(ansiOf<std::string>(hexCipher));
    if (!in) {
        return refuse(E_INVALIDARG, L"Morvane.Tarnwell: the cipher text is not hexadecimal text");
    }
    std::vector<std::uint8_t> out;
    const int status = core_.transformMessage(Direction::Decrypt, *in, out);
    if (status != MV_OK) {
        return finish(status);
    }
    // The digits reveal the plain text as fully as the bytes do, so both are wiped once the BSTR
    // has been made.
    std::string text = hexOf(out);
    wipeHeld(out);
    const HRESULT made = answer(stringOfAnsi(text), hexData);
    wipeHeld(text);
    return made;
}

HRESULT TarnwellObject::EncryptBase64(BSTR text, BSTR* base64) {
    if (base64 == nullptr) {
        return E_POINTER;
    }
    *base64 = nullptr;
    auto plain = ansiOf<std::string>(text);
    // Here the plain side is text: its ANSI bytes are the message. In ECB or CBC, "hello" pads to
    // 8 bytes, giving 12 base64 characters and a line feed.
    std::vector<std::uint8_t> in(plain.begin(), plain.end());
    wipeHeld(plain);
    std::vector<std::uint8_t> out;
    const int status = core_.transformMessage(Direction::Encrypt, in, out);
    wipeHeld(in);
    if (status != MV_OK) {
        return finish(status);
    }
    return answer(stringOfAnsi(base64Of(out)), base64);
}

HRESULT TarnwellObject::DecryptBase64(BSTR base64, BSTR* text) {
    if (text == nullptr) {
        return E_POINTER;
    }
    *text = nullptr;
    const std::optional<std::vector<std::uint8_t>> in = bytesOfBase64(ansiOf<std::string>(base64));
    if (!in) {
        return refuse(E_INVALIDARG, L"Morvane.Tarnwell: the cipher text is not base64 text");
    }
    std::vector<std::uint8_t> out;
    const int status = core_.transformMessage(Direction::Decrypt, *in, out);
    if (status != MV_OK) {
        return finish(status);
    }
    // The BSTR is made from a view straight onto `out`, so the wipe has to wait until after it.
    const HRESULT made = answer(
        stringOfAnsi(std::string_view(reinterpret_cast<const char*>(out.data()), out.size())),
        text);
    wipeHeld(out);
    return made;
}

HRESULT TarnwellObject::EnumConnectionPoints(IEnumConnectionPoints** points) {
    if (points != nullptr) {
        *points = nullptr;
    }
    return E_NOTIMPL;
}

// The object is its own connection point and serves a single event interface, so any other id is
// turned away.
HRESULT TarnwellObject::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    if (point == nullptr) {
        return E_POINTER;
    }
    *point = nullptr;
    if (!IsEqualIID(iid, TarnwellEventsId)) {
        return CONNECT_E_NOCONNECTION;
    }
    *point = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

HRESULT TarnwellObject::GetConnectionInterface(IID* iid) {
    if (iid == nullptr) {
        return E_POINTER;
    }
    *iid = TarnwellEventsId;
    return S_OK;
}

HRESULT TarnwellObject::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (container == nullptr) {
        return E_POINTER;
    }
    *container = static_cast<IConnectionPointContainer*>(this);
    AddRef();
    return S_OK;
}

// The sink may answer to the event interface or just to IDispatch; either will do, since events
// are sent through IDispatch::Invoke. The reference gained from QueryInterface is kept in sinks_
// until Unadvise or the destructor releases it.
HRESULT TarnwellObject::Advise(IUnknown* sink, DWORD* cookie) {
    if (sink == nullptr || cookie == nullptr) {
        return E_POINTER;
    }
    *cookie = 0;
    IDispatch* events = nullptr;
    if (FAILED(sink->QueryInterface(TarnwellEventsId, reinterpret_cast<void**>(&events))) &&
        FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&events)))) {
        return CONNECT_E_CANNOTCONNECT;
    }
    *cookie = nextCookie_++;
    sinks_.emplace(*cookie, events);
    return S_OK;
}

HRESULT TarnwellObject::Unadvise(DWORD cookie) {
    const auto found = sinks_.find(cookie);
    if (found == sinks_.end()) {
        return CONNECT_E_NOCONNECTION;
    }
    IDispatch* sink = found->second;
    // Removed from the map before the release, because releasing a sink can run its own code,
    // which may call back into this object.
    sinks_.erase(found);
    sink->Release();
    return S_OK;
}

HRESULT TarnwellObject::EnumConnections(IEnumConnections** connections) {
    if (connections != nullptr) {
        *connections = nullptr;
    }
    return E_NOTIMPL;
}

// Gives the type information of the class, not of the interface, so that a host can find from it
// which events the object fires.
HRESULT TarnwellObject::GetClassInfo(ITypeInfo** info) {
    if (info == nullptr) {
        return E_POINTER;
    }
    return library_->GetTypeInfoOfGuid(TarnwellClassId, info);
}

HRESULT TarnwellObject::GetGUID(DWORD kind, GUID* guid) {
    if (guid == nullptr) {
        return E_POINTER;
    }
    // Only the default event interface can be asked for; a host can then connect to it without
    // searching the type information.
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
        return E_INVALIDARG;
    }
    *guid = TarnwellEventsId;
    return S_OK;
}

// S_OK tells a caller that the thread's error object, set in raise, belongs to a failed ITarnwell
// call and may be read.
HRESULT TarnwellObject::InterfaceSupportsErrorInfo(REFIID iid) {
    return IsEqualIID(iid, TarnwellInterfaceId) ? S_OK : S_FALSE;
}

}  // namespace morvane::com
