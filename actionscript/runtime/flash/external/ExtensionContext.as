package flash.external
{
    /**
     * The runtime's own class, declared with the members the extension's API class
     * uses, as the runtime's documentation gives them, so that the library can be
     * compiled against it. It is never compiled into the extension's libraries:
     * they only name it, and the runtime supplies the class when it loads them.
     */
    public final class ExtensionContext
    {
        /**
         * A context of the native extension with that ID, of the given type, or
         * null when the application does not package such an extension.
         */
        public static function createExtensionContext(extensionID:String, contextType:String):ExtensionContext
        {
            return null;
        }

        /**
         * Calls a function of the context's function table by name and returns
         * its answer; throws when the context was disposed of or has no function
         * of that name.
         */
        public function call(functionName:String, ...args):Object
        {
            return null;
        }

        /** Ends the context; its finalizer runs and later calls throw. */
        public function dispose():void
        {
        }
    }
}
