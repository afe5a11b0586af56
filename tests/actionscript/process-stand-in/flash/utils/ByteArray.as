package flash.utils
{
    /**
     * The runtime's ByteArray under Node, with the members the report's reader
     * and the stand-in NativeProcess use, and their errors: reading past the end
     * throws, as the runtime's EOFError does.
     */
    public class ByteArray implements IDataInput
    {
        private var bytes:Array = [];
        private var at:uint = 0;

        public function get length():uint
        {
            return bytes.length;
        }

        public function get position():uint
        {
            return at;
        }

        public function set position(value:uint):void
        {
            at = value;
        }

        public function get bytesAvailable():uint
        {
            return at < bytes.length ? bytes.length - at : 0;
        }

        public function readBytes(into:ByteArray, offset:uint = 0, length:uint = 0):void
        {
            var count:uint = length == 0 ? bytesAvailable : length;
            if (count > bytesAvailable)
            {
                throw new Error("Error #2030: End of file was encountered.");
            }
            into.putBytes(offset, bytes.slice(at, at + count));
            at += count;
        }

        public function readUTFBytes(length:uint):String
        {
            if (length > bytesAvailable)
            {
                throw new Error("Error #2030: End of file was encountered.");
            }
            var buffer:Object = require("buffer");
            var text:String = buffer.Buffer.from(bytes.slice(at, at + length)).toString("utf8");
            at += length;
            return text;
        }

        /** The stand-in's own: the bytes of a Node Buffer added at the end. */
        public function append(data:Object):void
        {
            for (var i:int = 0; i < data.length; i++)
            {
                bytes.push(data[i]);
            }
        }

        /** The stand-in's own: writes the bytes from offset on. */
        public function putBytes(offset:uint, values:Array):void
        {
            for (var i:int = 0; i < values.length; i++)
            {
                bytes[offset + i] = values[i];
            }
        }
    }
}
