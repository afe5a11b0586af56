package flash.filesystem
{
    /**
     * The runtime's class, declared with the members the example uses so that it
     * can be compiled; the runtime supplies the real one.
     */
    public class File
    {
        public static function get applicationDirectory():File
        {
            return null;
        }

        public function resolvePath(path:String):File
        {
            return null;
        }

        public function get exists():Boolean
        {
            return false;
        }

        public function get nativePath():String
        {
            return null;
        }
    }
}
