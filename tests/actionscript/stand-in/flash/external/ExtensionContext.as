package flash.external
{
    /**
     * A stand-in for the runtime's ExtensionContext, with only the members the
     * extension's API class uses, under the runtime's names and types. It runs
     * under Node: each call goes to tovrane-call, which loads Tovrane.dll under
     * Wine as the runtime does and prints the answer as JSON.
     *
     * <p>The environment sets it up: TOVRANE_STAND_IN_EXTENSION_ID, the one
     * extension ID it knows (any other gets no context, as the runtime gives none
     * for an extension the application does not package);
     * TOVRANE_STAND_IN_COMMAND, the command that runs tovrane-call, as a JSON
     * array; TOVRANE_STAND_IN_FOLDER, the folder it runs in; and
     * TOVRANE_STAND_IN_LOG, a file that gets a line for each context made, each
     * call and each context disposed of.</p>
     */
    public class ExtensionContext
    {
        private var disposed:Boolean = false;

        /**
         * A context for the extension with that ID, or null when there is no such
         * extension.
         */
        public static function createExtensionContext(extensionID:String, contextType:String):ExtensionContext
        {
            if (extensionID != process.env.TOVRANE_STAND_IN_EXTENSION_ID)
            {
                return null;
            }
            note("create " + extensionID + " " + contextType);
            return new ExtensionContext();
        }

        /**
         * Calls the native function by name. Throws, as the runtime does, when the
         * context was disposed of, and ArgumentError #3500 when the native library
         * was not loaded (tovrane-call's exit code 3) or has no such function (4).
         */
        public function call(functionName:String, ...args):Object
        {
            if (disposed)
            {
                throw new Error("The extension context was disposed of.");
            }
            note("call " + functionName);
            var command:Array = JSON.parse(process.env.TOVRANE_STAND_IN_COMMAND) as Array;
            var words:Array = command.slice(1).concat(["call", functionName]);
            for each (var arg:Object in args)
            {
                words.push(wordFor(arg));
            }
            var childProcess:Object = require("child_process");
            var run:Object = childProcess.spawnSync(command[0], words,
                    {cwd: process.env.TOVRANE_STAND_IN_FOLDER, encoding: "utf8"});
            if (run.status == 3 || run.status == 4)
            {
                // The runtime's ArgumentError, which Node's target does not declare.
                var missing:Error = new Error("Error #3500: The extension context does not have a method with the "
                        + "name " + functionName + ".", 3500);
                missing.name = "ArgumentError";
                throw missing;
            }
            if (run.status != 0)
            {
                throw new Error("tovrane-call " + functionName + ": exit " + run.status + " " + run.stderr);
            }
            return JSON.parse(run.stdout);
        }

        /** Ends the context; later calls throw. */
        public function dispose():void
        {
            disposed = true;
            note("dispose");
        }

        // tovrane-call's words for the runtime's argument objects: integers, texts
        // as the hex of their UTF-8 bytes, and null.
        private static function wordFor(arg:Object):String
        {
            if (arg === null)
            {
                return "null";
            }
            if (arg is int)
            {
                return "int:" + arg;
            }
            var buffer:Object = require("buffer");
            return "hex:" + buffer.Buffer.from(String(arg), "utf8").toString("hex");
        }

        private static function note(line:String):void
        {
            var fileSystem:Object = require("fs");
            fileSystem.appendFileSync(process.env.TOVRANE_STAND_IN_LOG, line + "\n");
        }
    }
}
