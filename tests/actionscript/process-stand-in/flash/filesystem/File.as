package flash.filesystem
{
    /**
     * The runtime's File under Node, with the members the report's reader uses.
     * The application's folder is the one that LANROSTER_STAND_IN_FOLDER names.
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
            return new File(process.env.LANROSTER_STAND_IN_FOLDER);
        }

        public function resolvePath(name:String):File
        {
            return new File(require("path").join(path, name));
        }

        public function get exists():Boolean
        {
            return require("fs").existsSync(path);
        }

        public function get isDirectory():Boolean
        {
            return exists && require("fs").statSync(path).isDirectory();
        }

        public function get nativePath():String
        {
            return path;
        }
    }
}
