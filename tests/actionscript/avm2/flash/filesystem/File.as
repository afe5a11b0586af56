package flash.filesystem
{
    /**
     * A stand-in for the runtime's File, compiled into the probe: the application's
     * folder is a sample installation's, and every file in it exists.
     */
    public class File
    {
        private var path:String;

        public function File(path:String = null)
        {
            this.path = path;
        }

        public static function get applicationDirectory():File
        {
            return new File("C:\\Program Files\\Tovrane Example");
        }

        public function resolvePath(name:String):File
        {
            return new File(path + "\\" + name);
        }

        public function get exists():Boolean
        {
            return true;
        }

        public function get nativePath():String
        {
            return path;
        }
    }
}
