// The registration-free example of the README, as a program runs it: nothing registered, the
// program's own manifest beside it names the assembly Morvane.Tarnwell, and CreateObject's
// steps (the ProgID, then the class) find the object through it.
#include <gtest/gtest.h>
#include <oaidl.h>
#include <windows.h>

#include <string>

#include "tarnwell_interface.hpp"

namespace {

TEST(ManifestClient, CreatesTheObjectByItsProgramIdWithoutRegistration) {
    ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    CLSID found = {};
    ASSERT_HRESULT_SUCCEEDED(CLSIDFromProgID(L"Morvane.Tarnwell", &found));
    IDispatch* object = nullptr;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(found, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                              reinterpret_cast<void**>(&object)));
    // Late bound, as CreateObject's caller: the FIPS 81 sample's first block in ECB, and the
    // block of PKCS #7 padding after it.
    const auto call = [object](const wchar_t* member, WORD flags, VARIANT* argument,
                               VARIANT* result) {
        LPOLESTR name = const_cast<LPOLESTR>(member);
        DISPID id = 0;
        HRESULT found_id = object->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
        if (FAILED(found_id)) {
            return found_id;
        }
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS parameters = {argument, flags == DISPATCH_PROPERTYPUT ? &named : nullptr,
                                 argument != nullptr ? 1u : 0u,
                                 flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
        return object->Invoke(id, IID_NULL, 0, flags, &parameters, result, nullptr, nullptr);
    };
    VARIANT key;
    VariantInit(&key);
    V_VT(&key) = VT_BSTR;
    V_BSTR(&key) = SysAllocString(L"0123456789abcdef");
    EXPECT_HRESULT_SUCCEEDED(call(L"CipherKey", DISPATCH_PROPERTYPUT, &key, nullptr));
    VariantClear(&key);
    VARIANT plain;
    VariantInit(&plain);
    V_VT(&plain) = VT_BSTR;
    V_BSTR(&plain) = SysAllocString(L"4e6f772069732074");
    VARIANT cipher;
    VariantInit(&cipher);
    EXPECT_HRESULT_SUCCEEDED(call(L"EncryptHex", DISPATCH_METHOD, &plain, &cipher));
    ASSERT_EQ(V_VT(&cipher), VT_BSTR);
    EXPECT_EQ(std::wstring(V_BSTR(&cipher)), L"3fa40e8a984d4815086f9a1d74c94d4e");
    VariantClear(&plain);
    VariantClear(&cipher);
    object->Release();
    CoUninitialize();
}

}  // namespace
