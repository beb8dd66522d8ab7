// ITarnwell in C++, method for method in the order of morvane_com.idl, whose type library
// describes this same table to automation clients; and the object's identifiers.
#pragma once

#include <oaidl.h>
#include <windows.h>

namespace morvane::com {

// {94E8B670-E7A7-4FB8-967B-EC9DA74F36BA}
inline constexpr GUID LibraryId = {
    0x94e8b670, 0xe7a7, 0x4fb8, {0x96, 0x7b, 0xec, 0x9d, 0xa7, 0x4f, 0x36, 0xba}};
// {35D16D2C-6775-462A-8E8A-28013E5D7511}
inline constexpr GUID TarnwellInterfaceId = {
    0x35d16d2c, 0x6775, 0x462a, {0x8e, 0x8a, 0x28, 0x01, 0x3e, 0x5d, 0x75, 0x11}};
// {23EAE037-AE31-4BC2-B8E5-01E35E268184}
inline constexpr GUID TarnwellEventsId = {
    0x23eae037, 0xae31, 0x4bc2, {0xb8, 0xe5, 0x01, 0xe3, 0x5e, 0x26, 0x81, 0x84}};
// {219940C8-6B78-4B86-A49A-20454B35047A}
inline constexpr GUID TarnwellClassId = {
    0x219940c8, 0x6b78, 0x4b86, {0xa4, 0x9a, 0x20, 0x45, 0x4b, 0x35, 0x04, 0x7a}};

// fireFault passes this id, with no arguments, to the Invoke of each connected sink, so it has to
// agree with the id the event carries in the type library.
inline constexpr DISPID FaultEventId = 1;

// Early-bound callers reach these methods by table position: IUnknown takes three slots and
// IDispatch four, so get_DESMode is the eighth. Moving or inserting a method shifts every later
// one and breaks clients already built against the table.
struct ITarnwell : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_DESMode(short* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DESMode(short value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BlockSize(short* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_BlockSize(short value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BufferSize(short* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_BufferSize(short value) = 0;
    // A String read is a new BSTR that the caller frees. A String passed in stays the caller's,
    // and the object works from a converted copy of it.
    virtual HRESULT STDMETHODCALLTYPE get_CipherKey(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_CipherKey(BSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_InitVector(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_InitVector(BSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ParityCheck(short* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ParityCheck(short value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RandomKey(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_RandomKey(BSTR value) = 0;
    // Handle, Status and Version have no put: a program can only read them.
    virtual HRESULT STDMETHODCALLTYPE get_Handle(short* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Status(short* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Version(BSTR* value) = 0;

    virtual HRESULT STDMETHODCALLTYPE EncryptBuffer(VARIANT data, VARIANT* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE DecryptBuffer(VARIANT data, VARIANT* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE EncryptString(BSTR text, BSTR* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE DecryptString(BSTR text, BSTR* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE WeakKey(BSTR keyText, VARIANT_BOOL* weak) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetKeyParity(BSTR keyText, BSTR* result) = 0;
    // The hexadecimal pair takes and gives digits of raw bytes, while the Base64 pair takes and
    // gives ordinary text on its plain side. All four run one whole message per call, so their
    // results don't depend on earlier EncryptBuffer or EncryptString calls.
    virtual HRESULT STDMETHODCALLTYPE EncryptHex(BSTR hexData, BSTR* hexCipher) = 0;
    virtual HRESULT STDMETHODCALLTYPE DecryptHex(BSTR hexCipher, BSTR* hexData) = 0;
    virtual HRESULT STDMETHODCALLTYPE EncryptBase64(BSTR text, BSTR* base64) = 0;
    virtual HRESULT STDMETHODCALLTYPE DecryptBase64(BSTR base64, BSTR* text) = 0;
};

}  // namespace morvane::com
