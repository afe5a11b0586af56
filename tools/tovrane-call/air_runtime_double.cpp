/*
 * Keeps the extension's objects as heap blocks that each begin with a mark, a kind and either an
 * integer or a zero-ended text, and hands their addresses out as FREObject handles. The airDouble
 * calls make, read and release objects for the host. The FRE calls are what the library calls on
 * the same objects. Every read first passes the handle through live(), which refuses any handle
 * without the mark.
 */
#include "air_runtime_double.h"

#include <stdlib.h>
#include <string.h>

namespace {

enum Kind {
    stringKind,
    int32Kind,
    nullKind
};

// One block per object: text[1] already holds one byte, so malloc(sizeof(Object) + length) has
// room for length bytes and the zero after them; for length 3, text[0..2] hold the bytes and
// text[3] is 0.
struct Object {
    uint32_t magic;
    Kind kind;
    int32_t number;
    uint32_t length;
    char text[1];  // length bytes and a zero byte
};

const uint32_t objectMagic = 0x4F455246;  // marks a live object of this store
// Set before the library is loaded, read by every thread after.
uint32_t lengthOfTheZero = 0;
const FREResult typeMismatch = static_cast<FREResult>(5);
const FREResult invalidObject = static_cast<FREResult>(3);

Object* make(Kind kind, const char* text, uint32_t length) {
    Object* object = static_cast<Object*>(malloc(sizeof(Object) + length));
    if (object == NULL) return NULL;
    object->magic = objectMagic;
    object->kind = kind;
    object->number = 0;
    object->length = length;
    if (length > 0) memcpy(object->text, text, length);
    object->text[length] = 0;
    return object;
}

// A null handle, or a block whose first word is not objectMagic, gives NULL, which each caller
// turns into invalidObject or 0.
Object* live(FREObject handle) {
    Object* object = static_cast<Object*>(handle);
    return object != NULL && object->magic == objectMagic ? object : NULL;
}

}  // namespace

extern "C" FREObject airDoubleString(const char* utf8, uint32_t length) {
    return make(stringKind, utf8, length);
}

extern "C" FREObject airDoubleInt32(int32_t value) {
    Object* object = make(int32Kind, "", 0);
    if (object != NULL) object->number = value;
    return object;
}

extern "C" FREObject airDoubleNull() { return make(nullKind, "", 0); }

extern "C" int airDoubleStringOf(FREObject handle, const char** text, uint32_t* length) {
    Object* object = live(handle);
    if (object == NULL || object->kind != stringKind) return 0;
    *text = object->text;
    *length = object->length;
    return 1;
}

// Any nonzero withZero counts as 1, the number FREGetObjectAsUTF8 adds to each length.
extern "C" void airDoubleCountTextLengthWithZero(int withZero) { lengthOfTheZero = withZero ? 1 : 0; }

extern "C" void airDoubleRelease(FREObject handle) {
    Object* object = live(handle);
    if (object == NULL) return;
    object->magic = 0;
    free(object);
}

// The runtime's string is the text up to its zero byte, whatever length says.
extern "C" FREResult FRENewObjectFromUTF8(uint32_t /*length*/, const uint8_t* value, FREObject* object) {
    if (value == NULL || object == NULL) return invalidObject;
    const char* text = reinterpret_cast<const char*>(value);
    // The length comes from strlen, so bytes from the first zero on are dropped: "ab\0c" makes a
    // two-byte string.
    Object* made = make(stringKind, text, static_cast<uint32_t>(strlen(text)));
    if (made == NULL) return static_cast<FREResult>(8);
    *object = made;
    return FRE_OK;
}

extern "C" FREResult FREGetObjectAsInt32(FREObject handle, int32_t* value) {
    Object* object = live(handle);
    if (object == NULL) return invalidObject;
    if (object->kind != int32Kind) return typeMismatch;
    *value = object->number;
    return FRE_OK;
}

extern "C" FREResult FREGetObjectAsUTF8(FREObject handle, uint32_t* length, const uint8_t** value) {
    Object* object = live(handle);
    if (object == NULL) return invalidObject;
    if (object->kind != stringKind) return typeMismatch;
    *length = object->length + lengthOfTheZero;
    *value = reinterpret_cast<const uint8_t*>(object->text);
    return FRE_OK;
}
