// Morvane.Tarnwell from a C++ client, as VB6 and VBA use it where the script engines cannot
// follow: the Fault event through the connection point, the type library's names and dispatch
// ids, Byte arrays through the dual interface. The object comes through its manifest alone
// (an activation context, no registration), as the registration-free example does.
#include <gtest/gtest.h>
#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarnwell_interface.hpp"

namespace {

using morvane::com::ITarnwell;
using morvane::com::LibraryId;
using morvane::com::TarnwellClassId;
using morvane::com::TarnwellEventsId;
using morvane::com::TarnwellInterfaceId;

// Keeps the path of the running program up to and including its last backslash and appends the
// name: `C:\t\a.exe` with `x.dll` gives `C:\t\x.dll`. With no backslash, find_last_of gives npos,
// npos + 1 wraps to 0, and the name is returned alone.
std::wstring besideThisProgram(const wchar_t* name) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

// Holds one COM reference and releases it when it leaves scope. Copying is deleted because two
// holders of one reference would release it twice.
template <typename Interface>
struct Ref {
    Interface* p = nullptr;
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() {
        if (p != nullptr) {
            p->Release();
        }
    }
    Interface* operator->() const { return p; }
    // For calls that return an interface through a void**. The pointer is overwritten without a
    // Release, so the Ref must still be empty.
    void** out() { return reinterpret_cast<void**>(&p); }
};

// Owns a BSTR. The calls under test take real BSTRs, which carry a length prefix, so a plain
// literal cannot be passed in their place.
struct Bstr {
    BSTR text = nullptr;
    // Without a value the text stays null, which makes `&text` ready to receive a string from a
    // getter; the destructor then frees what was received.
    explicit Bstr(const wchar_t* value = nullptr)
        : text(value != nullptr ? SysAllocString(value) : nullptr) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(text); }
    // A null BSTR reads as an empty string, since COM treats the two as equal and std::wstring
    // cannot be built from null.
    std::wstring value() const { return text != nullptr ? std::wstring(text) : std::wstring(); }
};

// Counts the Fault calls it gets, as a VB6 WithEvents handler would run.
class FaultSink final : public IDispatch {
  public:
    // The three ids share one pointer because the events arrive through IDispatch::Invoke, not
    // through vtable slots of their own.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
            IsEqualIID(iid, TarnwellEventsId)) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Reaching zero deletes nothing, since the sink is a local of the test. The connection must
    // therefore end with Unadvise before the sink leaves scope.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    // Only a plain method call with the Fault id and no arguments counts as a fault; any other id,
    // flag or argument count goes to `strangers`. Both answer S_OK, so the source sees no failure
    // and the test finds the difference in the counters.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* parameters,
                                     VARIANT*, EXCEPINFO*, UINT*) override {
        if (id == morvane::com::FaultEventId && flags == DISPATCH_METHOD &&
            parameters->cArgs == 0) {
            // Counted before the handler runs, because the handler may call the object again and
            // re-enter Invoke; the nested Fault then adds to a total that already includes this
            // one.
            ++faults;
            if (onFault) {
                onFault();
            }
        } else {
            ++strangers;
        }
        return S_OK;
    }

    std::atomic<ULONG> references{1};
    int faults = 0;
    // Calls that were not a Fault without arguments; a test can expect this to stay 0.
    int strangers = 0;
    // What the handler does besides counting, as a program's Fault handler may.
    std::function<void()> onFault;
};

// Each test runs in a single-threaded apartment with the manifest's activation context active on
// its thread. Objects a test holds must be released before its body ends, because TearDown leaves
// the apartment.
class ComClient : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        manifest = besideThisProgram(L"Morvane.Tarnwell.manifest");
        ACTCTXW description = {};
        description.cbSize = sizeof description;
        description.lpSource = manifest.c_str();
        // Reads the manifest file. Failure is INVALID_HANDLE_VALUE, not null, which is also the
        // value `context` starts with.
        context = CreateActCtxW(&description);
        ASSERT_NE(context, INVALID_HANDLE_VALUE) << "the manifest: error " << GetLastError();
        // Activation holds for this thread only, and COM consults the active context when it looks
        // up a class. The cookie is what DeactivateActCtx needs to undo it.
        ASSERT_TRUE(ActivateActCtx(context, &cookie));
    }
    void TearDown() override {
        // gtest calls TearDown even after a fatal failure in SetUp, so the context may never have
        // been made. The steps undo SetUp in reverse order.
        if (context != INVALID_HANDLE_VALUE) {
            DeactivateActCtx(0, cookie);
            ReleaseActCtx(context);
        }
        CoUninitialize();
    }

    // Fills a Ref given by the caller because the ASSERT macros return without a value and so need
    // a void function.
    static void create(Ref<ITarnwell>& tarnwell) {
        ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(TarnwellClassId, nullptr, CLSCTX_INPROC_SERVER,
                                                  TarnwellInterfaceId, tarnwell.out()));
    }

    // The sink connected to the object's connection point for _TarnwellEvents.
    static void connect(ITarnwell* tarnwell, FaultSink& sink, Ref<IConnectionPoint>& point,
                        DWORD& connection) {
        // Needed only to find the connection point, so it is released on return; the point itself
        // goes to the caller, who needs it for Unadvise.
        Ref<IConnectionPointContainer> container;
        ASSERT_HRESULT_SUCCEEDED(
            tarnwell->QueryInterface(IID_IConnectionPointContainer, container.out()));
        ASSERT_HRESULT_SUCCEEDED(container->FindConnectionPoint(TarnwellEventsId, &point.p));
        // `connection` receives the cookie that names this one connection; Unadvise must be given
        // the same value.
        ASSERT_HRESULT_SUCCEEDED(point->Advise(&sink, &connection));
    }

    std::wstring manifest;
    HANDLE context = INVALID_HANDLE_VALUE;
    ULONG_PTR cookie = 0;
};

// One step a program takes, through the vtable as VB6 binds early.
struct Step {
    const char* what;
    // A plain function pointer: the lambdas in the table capture nothing and so convert to it. The
    // object comes as the argument.
    HRESULT (*run)(ITarnwell*);
    // Fault calls expected from this step alone, not the running total.
    int faults;
    // What Status should read after the step, which may be a value left by an earlier one.
    short status;
};

// The member pointer selects the property, so one helper serves both the key and the vector. The
// BSTR is freed after the put returns.
HRESULT putText(ITarnwell* t, HRESULT (STDMETHODCALLTYPE ITarnwell::*put)(BSTR),
                const wchar_t* text) {
    const Bstr value(text);
    return (t->*put)(value.text);
}

// Only the HRESULT matters to the callers; any cipher text is freed with the local.
HRESULT encryptHex(ITarnwell* t, const wchar_t* hex) {
    const Bstr data(hex);
    Bstr cipher;
    return t->EncryptHex(data.text, &cipher.text);
}

TEST_F(ComClient, OneFaultForEachFailingSetAndNoneForAGoodOne) {
    // The order matters, because all steps run on one object and keep its state. BlockSize 12 is
    // refused with DESMode 2 set just before, and ParityCheck 1 still expects the 106 left by
    // ParityCheck 2. With that check on, 0022446688aaccee fails since each byte has an even number
    // of one bits (0x22 has two), while 0123456789abcdef passes since each has an odd number (0x23
    // has three).
    const Step steps[] = {
        {"a good key",
         [](ITarnwell* t) { return putText(t, &ITarnwell::put_CipherKey, L"0123456789abcdef"); }, 0,
         0},
        {"a key that is not hex",
         [](ITarnwell* t) { return putText(t, &ITarnwell::put_CipherKey, L"0123456789abcdeg"); }, 1,
         109},
        {"a short key", [](ITarnwell* t) { return putText(t, &ITarnwell::put_CipherKey, L"0123"); },
         1, 108},
        {"a short vector",
         [](ITarnwell* t) { return putText(t, &ITarnwell::put_InitVector, L"0123"); }, 1, 110},
        {"a good vector",
         [](ITarnwell* t) { return putText(t, &ITarnwell::put_InitVector, L"1234567890abcdef"); },
         0, 0},
        {"DESMode 4", [](ITarnwell* t) { return t->put_DESMode(4); }, 1, 100},
        {"DESMode 2", [](ITarnwell* t) { return t->put_DESMode(2); }, 0, 0},
        {"BlockSize 12 in CFB", [](ITarnwell* t) { return t->put_BlockSize(12); }, 1, 107},
        {"BlockSize 8 in CFB", [](ITarnwell* t) { return t->put_BlockSize(8); }, 0, 0},
        {"BufferSize -1", [](ITarnwell* t) { return t->put_BufferSize(-1); }, 1, 111},
        {"BufferSize 16", [](ITarnwell* t) { return t->put_BufferSize(16); }, 0, 0},
        {"ParityCheck 2", [](ITarnwell* t) { return t->put_ParityCheck(2); }, 1, 106},
        {"ParityCheck 1, which reports nothing", [](ITarnwell* t) { return t->put_ParityCheck(1); },
         0, 106},
        {"a key of even parity",
         [](ITarnwell* t) { return putText(t, &ITarnwell::put_CipherKey, L"0022446688aaccee"); }, 1,
         112},
        {"a key of odd parity",
         [](ITarnwell* t) { return putText(t, &ITarnwell::put_CipherKey, L"0123456789abcdef"); }, 0,
         0},
        {"a good text form", [](ITarnwell* t) { return encryptHex(t, L"00ff"); }, 0, 0},
    };
    Ref<ITarnwell> tarnwell;
    create(tarnwell);
    FaultSink sink;
    Ref<IConnectionPoint> point;
    DWORD connection = 0;
    connect(tarnwell.p, sink, point, connection);
    for (const Step& step : steps) {
        // The sink counts across all steps, so each step is judged by the difference.
        const int before = sink.faults;
        // A property set is never an automation error: the program reads Status.
        EXPECT_EQ(step.run(tarnwell.p), S_OK) << step.what;
        EXPECT_EQ(sink.faults - before, step.faults) << step.what;
        // No step expects -1, so a getter that wrote nothing could not pass for a match.
        short status = -1;
        tarnwell->get_Status(&status);
        EXPECT_EQ(status, step.status) << step.what;
    }
    EXPECT_EQ(sink.strangers, 0);

    // A failing method raises Fault once and fails with the status.
    Ref<ITarnwell> fresh;
    // A second object, because the first one now has a key and EncryptHex would not fail with 115
    // on it.
    create(fresh);
    FaultSink freshSink;
    Ref<IConnectionPoint> freshPoint;
    DWORD freshConnection = 0;
    connect(fresh.p, freshSink, freshPoint, freshConnection);
    // Status 115 is 0x73, so the expected HRESULT is 0x80040073: the error bit, facility 4
    // (FACILITY_ITF) and the status as the code.
    EXPECT_EQ(encryptHex(fresh.p, L"00"), MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 115));
    EXPECT_EQ(freshSink.faults, 1);
    // After Unadvise, no more calls.
    ASSERT_HRESULT_SUCCEEDED(freshPoint->Unadvise(freshConnection));
    // The call must still fail; otherwise the unchanged count after it would prove nothing about
    // the connection.
    EXPECT_NE(encryptHex(fresh.p, L"00"), S_OK);
    EXPECT_EQ(freshSink.faults, 1);
    // The cookie was used up by the first Unadvise, so a second one has no connection to end.
    EXPECT_EQ(freshPoint->Unadvise(freshConnection), CONNECT_E_NOCONNECTION);
    // The sink is declared after the object and is destroyed before it, so the object must let go
    // of it here.
    ASSERT_HRESULT_SUCCEEDED(point->Unadvise(connection));
}

TEST_F(ComClient, LateBoundSetsFaultWithoutAnAutomationError) {
    Ref<ITarnwell> tarnwell;
    create(tarnwell);
    FaultSink sink;
    Ref<IConnectionPoint> point;
    DWORD connection = 0;
    connect(tarnwell.p, sink, point, connection);
    LPOLESTR name = const_cast<LPOLESTR>(L"CipherKey");
    DISPID id = 0;
    ASSERT_HRESULT_SUCCEEDED(tarnwell->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
    VARIANT key;
    VariantInit(&key);
    V_VT(&key) = VT_BSTR;
    // Sixteen characters, as many as a good key has, but not hex digits.
    V_BSTR(&key) = SysAllocString(L"not a key at all");
    // In a property put through IDispatch the new value is a named argument with this reserved id.
    DISPID named = DISPID_PROPERTYPUT;
    // Holds the address of `key`, not its value, so the later puts change `key` and pass the same
    // parameters again.
    DISPPARAMS parameters = {&key, &named, 1, 1};
    EXCEPINFO exception = {};
    EXPECT_EQ(tarnwell->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &parameters, nullptr,
                               &exception, nullptr),
              S_OK);
    VariantClear(&key);
    EXPECT_EQ(sink.faults, 1);

    // A failing method through Invoke: the exception carries the status and its name.
    LPOLESTR method = const_cast<LPOLESTR>(L"EncryptHex");
    ASSERT_HRESULT_SUCCEEDED(tarnwell->GetIDsOfNames(IID_NULL, &method, 1, 0, &id));
    VARIANT data;
    VariantInit(&data);
    V_VT(&data) = VT_BSTR;
    V_BSTR(&data) = SysAllocString(L"00");
    // A method call has no named arguments: one positional argument and a null id list.
    DISPPARAMS call = {&data, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    // Through Invoke a failing method returns DISP_E_EXCEPTION, and the HRESULT that an
    // early-bound call returns directly is found in `scode`. The error is 115 because the only key
    // set so far was refused.
    EXPECT_EQ(
        tarnwell->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &call, &result, &exception, nullptr),
        DISP_E_EXCEPTION);
    EXPECT_EQ(exception.scode, MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 115));
    ASSERT_NE(exception.bstrDescription, nullptr);
    EXPECT_NE(std::wstring(exception.bstrDescription).find(L"ERR_KEY_NOT_SET (115)"),
              std::wstring::npos);
    // The strings in EXCEPINFO belong to the caller once Invoke has filled them.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    VariantClear(&data);
    VariantClear(&result);
    EXPECT_EQ(sink.faults, 2);

    // Key text as a script passes it: a variable by reference, or a number, which the object
    // turns into text itself.
    VARIANT held;
    VariantInit(&held);
    V_VT(&held) = VT_BSTR;
    V_BSTR(&held) = SysAllocString(L"0123456789abcdef");
    // `key` now only points at `held`, which owns the string. That is why `held` is cleared later,
    // and why `key` can be overwritten with a number without clearing it first.
    V_VT(&key) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&key) = &held;
    // 4 is the dispatch id of CipherKey, which the type library test checks by name.
    EXPECT_EQ(tarnwell->Invoke(4, IID_NULL, 0, DISPATCH_PROPERTYPUT, &parameters, nullptr,
                               &exception, nullptr),
              S_OK);
    short status = -1;
    tarnwell->get_Status(&status);
    EXPECT_EQ(status, 0);
    V_VT(&key) = VT_I4;
    V_I4(&key) = 1234;
    EXPECT_EQ(tarnwell->Invoke(4, IID_NULL, 0, DISPATCH_PROPERTYPUT, &parameters, nullptr,
                               &exception, nullptr),
              S_OK);
    tarnwell->get_Status(&status);
    // The number 1234 becomes the text "1234", four characters and so too short for a key. The
    // refused text is still what CipherKey reads back below.
    EXPECT_EQ(status, 108);
    Bstr stored;
    tarnwell->get_CipherKey(&stored.text);
    EXPECT_EQ(stored.value(), L"1234");
    VariantClear(&held);
    // The two faults from before plus one for the number; the key by reference was good and added
    // none.
    EXPECT_EQ(sink.faults, 3);

    // A handler that calls a failing method of its own leaves the set that raised it a set
    // without an automation error.
    bool called = false;
    sink.onFault = [&tarnwell, &called] {
        // Only the first Fault runs the calls. The null key raises a Fault of its own and
        // re-enters this handler, which without the flag would call itself without end.
        if (!std::exchange(called, true)) {
            ITarnwell* inner = tarnwell.p;
            inner->put_CipherKey(nullptr);
            // The total of 5 expected below leaves no Fault for this call.
            encryptHex(inner, L"not hex");
        }
    };
    V_VT(&key) = VT_BSTR;
    V_BSTR(&key) = SysAllocString(L"0123");
    // The handler runs inside this Invoke, so its failing EncryptHex has returned before the put
    // does; the put must still give S_OK.
    EXPECT_EQ(tarnwell->Invoke(4, IID_NULL, 0, DISPATCH_PROPERTYPUT, &parameters, nullptr,
                               &exception, nullptr),
              S_OK);
    VariantClear(&key);
    EXPECT_EQ(sink.faults, 5);  // the set, and the handler's empty key
    point->Unadvise(connection);
}

TEST_F(ComClient, ControlWithoutAnInstanceFaultsTwiceForDesMode) {
    // Raw pointers, because Ref cannot be copied into a vector; the loop at the end releases them.
    // They are all held so that none gives its handle back while more are made.
    std::vector<ITarnwell*> taken;
    short handle = 0;
    // Stops at the first object whose Handle is -1, or after 21 objects, so that a control that
    // never runs out fails the assertion below instead of looping on.
    while (handle != -1 && taken.size() <= 20) {
        ITarnwell* made = nullptr;
        ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(TarnwellClassId, nullptr, CLSCTX_INPROC_SERVER,
                                                  TarnwellInterfaceId,
                                                  reinterpret_cast<void**>(&made)));
        taken.push_back(made);
        made->get_Handle(&handle);
    }
    ASSERT_EQ(handle, -1);
    // The loop ended on this object, so it is the one without an instance.
    ITarnwell* last = taken.back();
    short status = 0;
    last->get_Status(&status);
    EXPECT_EQ(status, 113);
    FaultSink sink;
    Ref<IConnectionPoint> point;
    DWORD connection = 0;
    connect(last, sink, point, connection);
    // Setting the mode and then the width each report 114.
    EXPECT_EQ(last->put_DESMode(0), S_OK);
    EXPECT_EQ(sink.faults, 2);
    point->Unadvise(connection);
    for (ITarnwell* made : taken) {
        made->Release();
    }
}

// The dual interface with Byte arrays, as VB6's Dim b() As Byte: the FIPS 81 sample in CBC
// with BufferSize 24, and back after InitVector restarts the chain.
TEST_F(ComClient, ByteArraysThroughTheDualInterface) {
    Ref<ITarnwell> tarnwell;
    create(tarnwell);
    putText(tarnwell.p, &ITarnwell::put_CipherKey, L"0123456789abcdef");
    putText(tarnwell.p, &ITarnwell::put_InitVector, L"1234567890abcdef");
    tarnwell->put_DESMode(1);
    // 24 bytes are three DES blocks of 8, exactly the length of the text.
    tarnwell->put_BufferSize(24);
    const char plain[] = "Now is the time for all ";
    const std::vector<std::uint8_t> expected = {0xe5, 0xc7, 0xcd, 0xde, 0x87, 0x2b, 0xf2, 0x7c,
                                                0x43, 0xe9, 0x34, 0x00, 0x8c, 0x38, 0x9c, 0x0f,
                                                0x68, 0x37, 0x88, 0x49, 0x9a, 0x7c, 0x05, 0xf6};
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 24);
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    // The literal has 25 bytes with its terminating zero; only the 24 of text are copied.
    std::memcpy(data, plain, 24);
    SafeArrayUnaccessData(array);
    VARIANT in;
    VariantInit(&in);
    // From here the variant owns the array, and VariantClear destroys it. It is passed by value
    // below, so ownership stays with the test.
    V_VT(&in) = VT_ARRAY | VT_UI1;
    V_ARRAY(&in) = array;
    VARIANT cipher;
    VariantInit(&cipher);
    ASSERT_HRESULT_SUCCEEDED(tarnwell->EncryptBuffer(in, &cipher));
    ASSERT_EQ(V_VT(&cipher), VT_ARRAY | VT_UI1);
    SafeArrayAccessData(V_ARRAY(&cipher), &data);
    EXPECT_EQ(std::vector<std::uint8_t>(static_cast<std::uint8_t*>(data),
                                        static_cast<std::uint8_t*>(data) + 24),
              expected);
    SafeArrayUnaccessData(V_ARRAY(&cipher));

    // In CBC the first block is combined with the vector, and each later one with the cipher block
    // before it. With the chain left where encryption ended, the first 8 of the 24 bytes would
    // come back wrong.
    putText(tarnwell.p, &ITarnwell::put_InitVector, L"1234567890abcdef");
    VARIANT back;
    VariantInit(&back);
    ASSERT_HRESULT_SUCCEEDED(tarnwell->DecryptBuffer(cipher, &back));
    SafeArrayAccessData(V_ARRAY(&back), &data);
    EXPECT_EQ(std::memcmp(data, plain, 24), 0);
    SafeArrayUnaccessData(V_ARRAY(&back));
    VariantClear(&in);
    VariantClear(&cipher);
    VariantClear(&back);

    // A failing method leaves its error information for VB's Err object.
    Ref<ISupportErrorInfo> supports;
    ASSERT_HRESULT_SUCCEEDED(tarnwell->QueryInterface(IID_ISupportErrorInfo, supports.out()));
    EXPECT_EQ(supports->InterfaceSupportsErrorInfo(TarnwellInterfaceId), S_OK);
    tarnwell->put_BufferSize(0);
    VARIANT empty;
    VariantInit(&empty);
    VARIANT none;
    VariantInit(&none);
    EXPECT_EQ(tarnwell->EncryptBuffer(empty, &none),
              MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 103));
    Ref<IErrorInfo> info;
    // GetErrorInfo hands over the thread's error object and clears it, returning S_FALSE when
    // there is none. It comes straight after the failing call because a later COM call could
    // replace the object.
    ASSERT_EQ(GetErrorInfo(0, &info.p), S_OK);
    Bstr description;
    info->GetDescription(&description.text);
    EXPECT_NE(description.value().find(L"ERR_NO_SOURCE (103)"), std::wstring::npos);
}

// The value type of the member `id` of this kind, nothing when there is no such member.
std::optional<VARTYPE> typeOf(ITypeInfo* info, MEMBERID id, INVOKEKIND kind) {
    TYPEATTR* attributes = nullptr;
    if (FAILED(info->GetTypeAttr(&attributes))) {
        return std::nullopt;
    }
    // Copied out first, because the attributes may not be read after ReleaseTypeAttr.
    const WORD count = attributes->cFuncs;
    info->ReleaseTypeAttr(attributes);
    std::optional<VARTYPE> found;
    for (UINT index = 0; index < count && !found; ++index) {
        FUNCDESC* function = nullptr;
        if (FAILED(info->GetFuncDesc(index, &function))) {
            continue;
        }
        // The id alone is not enough: the read and the put of a property share it, as DESMode does
        // with id 1, and differ in the kind.
        if (function->memid == id && function->invkind == kind) {
            if (kind != INVOKE_PROPERTYPUT) {
                found = function->elemdescFunc.tdesc.vt;
            } else if (function->cParams > 0) {
                // The new value is the last parameter of a put, so with one parameter this is
                // index 0. A put without parameters leaves the result empty.
                found = function->lprgelemdescParam[function->cParams - 1].tdesc.vt;
            }
        }
        // Each description obtained must be released, matched or not, and only after its type has
        // been copied.
        info->ReleaseFuncDesc(function);
    }
    return found;
}

// The names and dispatch ids of the type library embedded in the DLL, and its event interface.
TEST_F(ComClient, TypeLibraryNamesTheControlsPropertiesAndMethods) {
    Ref<ITypeLib> library;
    // REGKIND_NONE loads the library without writing to the registry, in keeping with the
    // registration-free setup.
    ASSERT_HRESULT_SUCCEEDED(
        LoadTypeLibEx(besideThisProgram(L"morvane_com.dll").c_str(), REGKIND_NONE, &library.p));
    TLIBATTR* attributes = nullptr;
    ASSERT_HRESULT_SUCCEEDED(library->GetLibAttr(&attributes));
    EXPECT_TRUE(IsEqualGUID(attributes->guid, LibraryId));
    EXPECT_EQ(attributes->wMajorVerNum, 1);
    library->ReleaseTLibAttr(attributes);

    Ref<ITypeInfo> info;
    ASSERT_HRESULT_SUCCEEDED(library->GetTypeInfoOfGuid(TarnwellInterfaceId, &info.p));
    TYPEATTR* attributesOfInterface = nullptr;
    ASSERT_HRESULT_SUCCEEDED(info->GetTypeAttr(&attributesOfInterface));
    EXPECT_NE(attributesOfInterface->wTypeFlags & TYPEFLAG_FDUAL, 0) << "ITarnwell is dual";
    info->ReleaseTypeAttr(attributesOfInterface);
    struct Member {
        const wchar_t* name;
        DISPID id;
        INVOKEKIND kind;
        VARTYPE type;  // of the value read, or of the result
    };
    // DESMode and CipherKey appear twice, once for the read and once for the put.
    const Member members[] = {
        {L"DESMode", 1, INVOKE_PROPERTYGET, VT_I2},
        {L"DESMode", 1, INVOKE_PROPERTYPUT, VT_I2},
        {L"BlockSize", 2, INVOKE_PROPERTYGET, VT_I2},
        {L"BufferSize", 3, INVOKE_PROPERTYGET, VT_I2},
        {L"CipherKey", 4, INVOKE_PROPERTYGET, VT_BSTR},
        {L"CipherKey", 4, INVOKE_PROPERTYPUT, VT_BSTR},
        {L"InitVector", 5, INVOKE_PROPERTYGET, VT_BSTR},
        {L"ParityCheck", 6, INVOKE_PROPERTYGET, VT_I2},
        {L"RandomKey", 7, INVOKE_PROPERTYGET, VT_BSTR},
        {L"Handle", 8, INVOKE_PROPERTYGET, VT_I2},
        {L"Status", 9, INVOKE_PROPERTYGET, VT_I2},
        {L"Version", 10, INVOKE_PROPERTYGET, VT_BSTR},
        {L"EncryptBuffer", 20, INVOKE_FUNC, VT_VARIANT},
        {L"DecryptBuffer", 21, INVOKE_FUNC, VT_VARIANT},
        {L"EncryptString", 22, INVOKE_FUNC, VT_BSTR},
        {L"DecryptString", 23, INVOKE_FUNC, VT_BSTR},
        {L"Reset", 24, INVOKE_FUNC, VT_VOID},
        {L"WeakKey", 25, INVOKE_FUNC, VT_BOOL},
        {L"SetKeyParity", 26, INVOKE_FUNC, VT_BSTR},
        {L"EncryptHex", 27, INVOKE_FUNC, VT_BSTR},
        {L"DecryptHex", 28, INVOKE_FUNC, VT_BSTR},
        {L"EncryptBase64", 29, INVOKE_FUNC, VT_BSTR},
        {L"DecryptBase64", 30, INVOKE_FUNC, VT_BSTR},
    };
    for (const Member& member : members) {
        LPOLESTR name = const_cast<LPOLESTR>(member.name);
        MEMBERID id = 0;
        ASSERT_HRESULT_SUCCEEDED(info->GetIDsOfNames(&name, 1, &id)) << member.name;
        EXPECT_EQ(id, member.id) << member.name;
        // Seen through IDispatch, as scripts and late binding see it: a read or a method gives
        // its value, a put takes it as its one parameter.
        const std::optional<VARTYPE> type = typeOf(info.p, id, member.kind);
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(type.has_value()) << member.name;
        EXPECT_EQ(*type, member.type) << member.name;
    }
    // No put for what the control keeps read-only at run time.
    for (const MEMBERID readOnly : {8, 9, 10}) {
        EXPECT_FALSE(typeOf(info.p, readOnly, INVOKE_PROPERTYPUT).has_value()) << readOnly;
    }

    Ref<ITypeInfo> events;
    ASSERT_HRESULT_SUCCEEDED(library->GetTypeInfoOfGuid(TarnwellEventsId, &events.p));
    LPOLESTR fault = const_cast<LPOLESTR>(L"Fault");
    MEMBERID faultId = 0;
    ASSERT_HRESULT_SUCCEEDED(events->GetIDsOfNames(&fault, 1, &faultId));
    EXPECT_EQ(faultId, morvane::com::FaultEventId);

    // The class names the events as its default source, which WithEvents connects to.
    Ref<ITarnwell> tarnwell;
    create(tarnwell);
    Ref<IProvideClassInfo2> classInfo;
    ASSERT_HRESULT_SUCCEEDED(tarnwell->QueryInterface(IID_IProvideClassInfo2, classInfo.out()));
    GUID source = {};
    ASSERT_HRESULT_SUCCEEDED(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source));
    EXPECT_TRUE(IsEqualGUID(source, TarnwellEventsId));
    Ref<ITypeInfo> coclass;
    ASSERT_HRESULT_SUCCEEDED(classInfo->GetClassInfo(&coclass.p));
    Bstr className;
    // MEMBERID_NIL asks for the name of the type itself rather than of one of its members.
    coclass->GetDocumentation(MEMBERID_NIL, &className.text, nullptr, nullptr, nullptr);
    EXPECT_EQ(className.value(), L"Tarnwell");
}

// DllCanUnloadNow of the DLL that COM loaded.
HRESULT canUnloadNow() {
    // GetModuleHandleW adds no reference, so asking does not itself keep the DLL loaded. When it
    // is not loaded the answer is E_FAIL, which matches neither value the test expects.
    HMODULE module = GetModuleHandleW(L"morvane_com.dll");
    if (module == nullptr) {
        return E_FAIL;
    }
    const FARPROC found = GetProcAddress(module, "DllCanUnloadNow");
    HRESULT(STDAPICALLTYPE * function)() = nullptr;
    // Copies the pointer's bits into a variable of the right function type, avoiding a cast
    // between unrelated function types.
    std::memcpy(&function, &found, sizeof function);
    return function != nullptr ? function() : E_FAIL;
}

// The ProgIDs come from the manifest too, as CreateObject asks for them; the DLL may unload
// once every object is gone.
TEST_F(ComClient, ProgramIdsAndUnloading) {
    // Under a manifest the class id a ProgID names may be the activation context's alias of
    // the class (Wine makes one): what matters is that it makes the object.
    for (const wchar_t* name : {L"Morvane.Tarnwell", L"Morvane.Tarnwell.1"}) {
        CLSID found = {};
        ASSERT_HRESULT_SUCCEEDED(CLSIDFromProgID(name, &found)) << name;
        // Declared inside the loop, so each object is released before the next name is tried and
        // none is left for the unloading check.
        Ref<ITarnwell> made;
        ASSERT_HRESULT_SUCCEEDED(
            CoCreateInstance(found, nullptr, CLSCTX_INPROC_SERVER, TarnwellInterfaceId, made.out()))
            << name;
        Bstr version;
        ASSERT_HRESULT_SUCCEEDED(made->get_Version(&version.text));
        EXPECT_EQ(version.value(), L"1.10") << name;
    }
    {
        Ref<ITarnwell> tarnwell;
        create(tarnwell);
        Bstr version;
        ASSERT_HRESULT_SUCCEEDED(tarnwell->get_Version(&version.text));
        EXPECT_EQ(version.value(), L"1.10");
        // S_FALSE while `tarnwell` is alive. The block around it ends before the last check so
        // that its Release comes first.
        EXPECT_EQ(canUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(canUnloadNow(), S_OK);
}

}  // namespace
