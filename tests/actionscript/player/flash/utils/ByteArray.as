package flash.utils
{
    /**
     * The player's class, declared with the members the probes and the example use
     * so that they can be compiled; the player supplies the real one.
     */
    public class ByteArray implements IDataInput
    {
        public function get length():uint
        {
            return 0;
        }

        public function get position():uint
        {
            return 0;
        }

        public function set position(value:uint):void
        {
        }

        public function get bytesAvailable():uint
        {
            return 0;
        }

        public function readBytes(bytes:ByteArray, offset:uint = 0, length:uint = 0):void
        {
        }

        public function readUTFBytes(length:uint):String
        {
            return null;
        }

        public function writeUTFBytes(value:String):void
        {
        }
    }
}
