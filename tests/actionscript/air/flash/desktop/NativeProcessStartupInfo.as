package flash.desktop
{
    import flash.filesystem.File;

    /**
     * The runtime's class, declared with the members the example uses so that it
     * can be compiled; the runtime supplies the real one.
     */
    public class NativeProcessStartupInfo
    {
        public function get executable():File
        {
            return null;
        }

        public function set executable(value:File):void
        {
        }
    }
}
