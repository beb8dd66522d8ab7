// The automation object: ITarnwell over TarnwellCore, IDispatch through the type library
// embedded in this DLL, and the Fault event through one connection point.
#pragma once

#include <ocidl.h>
#include <windows.h>

#include <atomic>
#include <map>
#include <string>

#include "tarnwell_core.hpp"
#include "tarnwell_interface.hpp"

namespace morvane::com {

// Objects and class factory locks alive in this DLL, for DllCanUnloadNow.
std::atomic<long>& liveServerReferences();

// Makes a new object and asks it for `iid`.
HRESULT createTarnwell(REFIID iid, void** object);

// Holds one cipher core behind five COM interfaces, so a script calling through Invoke and a C++
// caller using the ITarnwell vtable work on the same state. Methods end through finish or refuse,
// and the error they leave in lastError_ and lastDescription_ is what Invoke reports. IUnknown is
// inherited along five paths, so a cast to it must go through one fixed base: COM compares that
// pointer to tell whether two interfaces belong to one object.
class TarnwellObject final : public ITarnwell,
                             public IConnectionPointContainer,
                             public IConnectionPoint,
                             public IProvideClassInfo2,
                             public ISupportErrorInfo {
  public:
    explicit TarnwellObject(ITypeLib* library);
    TarnwellObject(const TarnwellObject&) = delete;
    TarnwellObject& operator=(const TarnwellObject&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    // The destructor is private, so the last reference has to be dropped here, from inside the
    // class. No member may be touched after that.
    ULONG STDMETHODCALLTYPE Release() override;

    // IDispatch, through the type information of ITarnwell
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags,
                                     DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                                     UINT* argumentError) override;

    // ITarnwell
    HRESULT STDMETHODCALLTYPE get_DESMode(short* value) override;
    HRESULT STDMETHODCALLTYPE put_DESMode(short value) override;
    HRESULT STDMETHODCALLTYPE get_BlockSize(short* value) override;
    HRESULT STDMETHODCALLTYPE put_BlockSize(short value) override;
    HRESULT STDMETHODCALLTYPE get_BufferSize(short* value) override;
    // The size travels as a 16-bit short, so 32767 is the largest value a caller can pass.
    HRESULT STDMETHODCALLTYPE put_BufferSize(short value) override;
    // By COM's rule for out parameters, the caller owns the returned BSTR and frees it with
    // SysFreeString.
    HRESULT STDMETHODCALLTYPE get_CipherKey(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_CipherKey(BSTR value) override;
    HRESULT STDMETHODCALLTYPE get_InitVector(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_InitVector(BSTR value) override;
    HRESULT STDMETHODCALLTYPE get_ParityCheck(short* value) override;
    HRESULT STDMETHODCALLTYPE put_ParityCheck(short value) override;
    HRESULT STDMETHODCALLTYPE get_RandomKey(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_RandomKey(BSTR value) override;
    HRESULT STDMETHODCALLTYPE get_Handle(short* value) override;
    HRESULT STDMETHODCALLTYPE get_Status(short* value) override;
    HRESULT STDMETHODCALLTYPE get_Version(BSTR* value) override;
    // The VARIANT comes by value but its contents still belong to the caller, so they must not be
    // cleared here.
    HRESULT STDMETHODCALLTYPE EncryptBuffer(VARIANT data, VARIANT* result) override;
    HRESULT STDMETHODCALLTYPE DecryptBuffer(VARIANT data, VARIANT* result) override;
    HRESULT STDMETHODCALLTYPE EncryptString(BSTR text, BSTR* result) override;
    HRESULT STDMETHODCALLTYPE DecryptString(BSTR text, BSTR* result) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    // VARIANT_TRUE is -1, not 1. Storing a plain C++ true would make Not in Visual Basic give -2,
    // which still counts as true.
    HRESULT STDMETHODCALLTYPE WeakKey(BSTR keyText, VARIANT_BOOL* weak) override;
    HRESULT STDMETHODCALLTYPE SetKeyParity(BSTR keyText, BSTR* result) override;
    HRESULT STDMETHODCALLTYPE EncryptHex(BSTR hexData, BSTR* hexCipher) override;
    HRESULT STDMETHODCALLTYPE DecryptHex(BSTR hexCipher, BSTR* hexData) override;
    HRESULT STDMETHODCALLTYPE EncryptBase64(BSTR text, BSTR* base64) override;
    HRESULT STDMETHODCALLTYPE DecryptBase64(BSTR base64, BSTR* text) override;

    // IConnectionPointContainer
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) override;
    // The object is its own connection point, so a pointer handed out here keeps the whole object
    // alive.
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    // IConnectionPoint: the one for _TarnwellEvents
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
    HRESULT STDMETHODCALLTYPE
    GetConnectionPointContainer(IConnectionPointContainer** container) override;
    // sinks_ stores IDispatch pointers, so a sink must offer that interface to be kept.
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) override;

    // IProvideClassInfo2
    HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetGUID(DWORD kind, GUID* guid) override;

    // ISupportErrorInfo
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override;

  private:
    // Not virtual, and the COM interfaces have no virtual destructor either, so deletion must go
    // through TarnwellObject itself.
    ~TarnwellObject();

    // A sink may call back during the event, even Unadvise, which changes sinks_ while it is being
    // walked.
    void fireFault();
    // Ends a method: S_OK, or the status as an automation error (vbObjectError + status).
    HRESULT finish(int status);
    // An argument that is not what the method takes: an automation error, Status untouched.
    HRESULT refuse(HRESULT code, const wchar_t* description);
    // By the rule given for finish, status 5 becomes 0x80040000 + 5 = 0x80040005, a failure code
    // because its top bit is set.
    HRESULT raise(HRESULT code, const wchar_t* description);
    HRESULT transformBuffer(Direction direction, const VARIANT& data, VARIANT* result);
    HRESULT transformString(Direction direction, BSTR text, BSTR* result);

    // Starts at 1 for the creator: a successful QueryInterface makes it 2 and the creator's
    // Release leaves 1 for the caller, while after a failed one the same Release reaches 0.
    std::atomic<ULONG> references_{1};
    // A raw pointer, like typeInfo_ and the sinks: a reference held through it needs an explicit
    // Release.
    ITypeLib* library_ = nullptr;
    ITypeInfo* typeInfo_ = nullptr;
    std::map<DWORD, IDispatch*> sinks_;
    // Starting at 1 leaves 0 free to mean "not connected".
    DWORD nextCookie_ = 1;
    // What the last failing method left for Invoke's exception information.
    HRESULT lastError_ = S_OK;
    // Owns its text, so the description outlives the method that failed and is still there when
    // Invoke reads it.
    std::wstring lastDescription_;
    TarnwellCore core_;
};

}  // namespace morvane::com
