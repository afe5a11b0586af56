package flash.external
{
    import flash.utils.getDefinitionByName;

    /**
     * A stand-in for the runtime's ExtensionContext, compiled into the probe that
     * loads a shipped library.swf, so that the library's references to the
     * runtime's class reach it. It answers as the probe scripts it and records every
     * request: each context made, each call with its arguments and their types, each
     * context disposed of.
     */
    public class ExtensionContext
    {
        /** Answers with the function's name and arguments; SAMPLE with a text such
         * as Windows gives; the other modes fail as they name, DISPOSE_THROWS
         * answering as ANSWER does until dispose(), and NO_NATIVE_LIBRARY as the
         * runtime does when the context was made and its native library was not
         * loaded: every call throws ArgumentError #3500. */
        public static const ANSWER:String = "answer";
        public static const SAMPLE:String = "sample";
        public static const NO_CONTEXT:String = "no context";
        public static const CREATION_THROWS:String = "creation throws";
        public static const CALL_THROWS:String = "call throws";
        public static const NOT_A_STRING:String = "not a string";
        public static const DISPOSE_THROWS:String = "dispose throws";
        public static const NO_NATIVE_LIBRARY:String = "no native library";

        /** How the stand-in answers the next requests. */
        public static var mode:String = ANSWER;

        /** Every request since the probe last emptied it, as plain objects. */
        public static var requests:Array = [];

        private static const SAMPLE_ANSWERS:Object = {
                getComputerName: "TOVRANE-PC",
                getModuleFileName: "C:\\Program Files\\Tovrane Example\\TovraneExample.exe",
                getSpecialFolder: "C:\\Users\\Ada\\AppData\\Roaming",
                getKnownFolder: "D:\\Ada\\Downloads",
                readRegString: "Windows 10 Pro"
            };

        private static var made:int = 0;

        private var number:int;

        public function ExtensionContext(number:int)
        {
            this.number = number;
        }

        /**
         * A context for the extension, or null in NO_CONTEXT mode; throws in
         * CREATION_THROWS mode.
         */
        public static function createExtensionContext(extensionID:String, contextType:String):ExtensionContext
        {
            requests.push({request: "create", extensionID: extensionID, contextType: contextType});
            if (mode == CREATION_THROWS)
            {
                throw new Error("the stand-in's creation fails");
            }
            if (mode == NO_CONTEXT)
            {
                return null;
            }
            made++;
            return new ExtensionContext(made);
        }

        /**
         * The scripted answer of a native function: a text made from its name and
         * arguments in ANSWER mode, a sample text in SAMPLE mode, a number in
         * NOT_A_STRING mode; throws in CALL_THROWS and NO_NATIVE_LIBRARY modes.
         */
        public function call(functionName:String, ...args):Object
        {
            var described:Array = [];
            for each (var argument:Object in args)
            {
                described.push([typeName(argument), argument]);
            }
            requests.push({request: "call", context: number, functionName: functionName, args: described});
            if (mode == CALL_THROWS)
            {
                throw new Error("the stand-in's call fails");
            }
            if (mode == NO_NATIVE_LIBRARY)
            {
                // The player's own ArgumentError, which the compiler here does not declare.
                var argumentError:Class = getDefinitionByName("ArgumentError") as Class;
                throw new argumentError("Error #3500: The extension context does not have a method with the name "
                        + functionName + ".", 3500);
            }
            if (mode == NOT_A_STRING)
            {
                return 42;
            }
            if (mode == SAMPLE)
            {
                return SAMPLE_ANSWERS[functionName];
            }
            return functionName + "(" + args.join(",") + ")";
        }

        /**
         * Records that the context was disposed of; then throws in DISPOSE_THROWS
         * mode.
         */
        public function dispose():void
        {
            requests.push({request: "dispose", context: number});
            if (mode == DISPOSE_THROWS)
            {
                throw new Error("the stand-in's dispose fails");
            }
        }

        private static function typeName(value:Object):String
        {
            if (value === null)
            {
                return "null";
            }
            if (value is String)
            {
                return "String";
            }
            if (value is int)
            {
                return "int";
            }
            if (value is Number)
            {
                return "Number";
            }
            if (value is Boolean)
            {
                return "Boolean";
            }
            return "Object";
        }
    }
}
