package flash.desktop
{
    import flash.filesystem.File;

    /** The runtime's NativeProcessStartupInfo: the program to start. */
    public class NativeProcessStartupInfo
    {
        private var program:File;

        public function get executable():File
        {
            return program;
        }

        /** Throws, as the runtime does, for null, a folder or a missing file. */
        public function set executable(value:File):void
        {
            if (value == null || !value.exists || value.isDirectory)
            {
                throw new Error("Error #2004: One of the parameters is invalid.");
            }
            program = value;
        }
    }
}
