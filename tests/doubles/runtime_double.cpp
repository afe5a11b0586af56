/*
 * Answers the three runtime calls from an object store of its own, writing each call to the call
 * log before it acts. Objects live in a deque under one mutex, and a handle is simply the address
 * of its deque element. The set of known addresses is how a read tells an object made here from
 * any other pointer, so handles from before a reset are refused. Tests make objects, optionally
 * mark them to refuse reads or lend null text, and then let the library call in. runtimeReset
 * clears the objects, the log and the string refusal, but keeps the length counting.
 */
#include "runtime_double.h"

#include <string.h>

#include <deque>
#include <mutex>
#include <unordered_set>

#include "call_log.h"

namespace {

enum class Kind {
    String,
    Int32,
    Null
};

struct Object {
    Kind kind;
    std::string text;
    int32_t number = 0;
    bool refuseReads = false;
    bool lendNullText = false;
};

// Every failure these doubles report uses this one code.
const FREResult typeMismatch = static_cast<FREResult>(5);

struct Store {
    std::mutex lock;
    std::deque<Object> objects;  // a deque keeps addresses stable as it grows
    std::unordered_set<const void*> known;
    bool makeNoStrings = false;
    TextLength counting = TextLength::WithoutZero;
};

Store& store() {
    static Store* instance = new Store;
    return *instance;
}

// Gives null for a pointer the store did not hand out, so reads of strangers fail rather than
// dereference them.
Object* lookUp(FREObject object) {
    std::lock_guard<std::mutex> guard(store().lock);
    return store().known.count(object) ? static_cast<Object*>(object) : nullptr;
}

FREObject add(Object object) {
    std::lock_guard<std::mutex> guard(store().lock);
    store().objects.push_back(object);
    Object* added = &store().objects.back();
    store().known.insert(added);
    return added;
}

// What a refusing runtime leaves behind in an out parameter.
const uint8_t bogusText[] = "bogus";

}  // namespace

void runtimeReset() {
    std::lock_guard<std::mutex> guard(store().lock);
    store().objects.clear();
    store().known.clear();
    store().makeNoStrings = false;
    callLog().clear();
}

FREObject runtimeString(const std::string& utf8) { return add({Kind::String, utf8}); }

FREObject runtimeInt32(int32_t value) {
    Object object{Kind::Int32, ""};
    object.number = value;
    return add(object);
}

FREObject runtimeNull() { return add({Kind::Null, ""}); }

void runtimeRefuseReads(FREObject object) { lookUp(object)->refuseReads = true; }
void runtimeLendNullText(FREObject object) { lookUp(object)->lendNullText = true; }
void runtimeMakeNoStrings(bool refuse) { store().makeNoStrings = refuse; }
void runtimeCountTextLength(TextLength counting) { store().counting = counting; }

bool runtimeIsString(FREObject object) {
    Object* found = lookUp(object);
    return found != nullptr && found->kind == Kind::String;
}

std::string runtimeText(FREObject object) { return lookUp(object)->text; }

extern "C" FREResult FRENewObjectFromUTF8(uint32_t length, const uint8_t* value, FREObject* object) {
    CallRecord record{Call::NewString};
    record.number = length;
    // Only the bytes before the first zero are kept, so the logged text and length can disagree;
    // the log keeps both for the test to compare.
    record.text = reinterpret_cast<const char*>(value);
    logCall(record);
    if (store().makeNoStrings) return typeMismatch;
    // The runtime's copy is the text up to its zero byte.
    *object = add({Kind::String, record.text});
    return FRE_OK;
}

extern "C" FREResult FREGetObjectAsInt32(FREObject object, int32_t* value) {
    CallRecord record{Call::ReadInt32};
    record.object = object;
    logCall(record);
    Object* found = lookUp(object);
    // Unknown handles, objects of another kind and refusing objects all fail alike, after writing
    // a fixed nonzero pattern through the out parameter.
    if (found == nullptr || found->kind != Kind::Int32 || found->refuseReads) {
        *value = 0x5A5A5A5A;
        return typeMismatch;
    }
    *value = found->number;
    return FRE_OK;
}

extern "C" FREResult FREGetObjectAsUTF8(FREObject object, uint32_t* length, const uint8_t** value) {
    CallRecord record{Call::ReadUtf8};
    record.object = object;
    logCall(record);
    Object* found = lookUp(object);
    if (found == nullptr || found->kind != Kind::String || found->refuseReads) {
        *length = sizeof bogusText - 1;
        *value = bogusText;
        return typeMismatch;
    }
    // Returns before writing the length, so the caller's length is left as it was.
    if (found->lendNullText) {
        *value = nullptr;
        return FRE_OK;
    }
    *length = static_cast<uint32_t>(found->text.size() + (store().counting == TextLength::WithZero ? 1 : 0));
    *value = reinterpret_cast<const uint8_t*>(found->text.c_str());
    return FRE_OK;
}
